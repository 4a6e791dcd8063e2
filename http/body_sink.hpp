#pragma once
// A request body taken as it arrives, for a route that acts on it while it comes
// (a save written on to its file), so that a large body is never held whole.
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

class BodySink {
public:
    // A sink dropped before `act` (the client went away, the body was too large)
    // leaves nothing behind.
    virtual ~BodySink() = default;

    // The next bytes of the body.
    virtual void take(std::string_view bytes) = 0;

    // The whole body is in: the decoder's message when it does not decode.
    virtual std::optional<std::string> decodeError() = 0;

    // Acts on a body that decoded.
    virtual void act(Reply& reply) = 0;
};
