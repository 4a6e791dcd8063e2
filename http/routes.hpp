#pragma once
// What a program's routes give the shared connection code: requests pass in two
// steps, `admit` on the head (before any body is read), then `serve` once the body
// is in. The route table (route_table.hpp) is the one implementation.
#include <cstdint>
#include <memory>
#include <string_view>

#include "http/body_sink.hpp"
#include "http/http_types.hpp"
#include "http/web_socket.hpp"

struct Admission {
    // The reply is already whole (a refusal, or a preflight's grant): nothing is served.
    bool refused = false;
    const void* route = nullptr;  // nothing: the program's answer for other paths
    // Only routes that use a body are sent more than a few bytes of one.
    bool takesBody = false;
    // The body goes to the route's sink as it arrives (bodySink).
    bool streamsBody = false;
    // The route upgrades to a WebSocket (web_socket.hpp): openSocket instead of serve.
    bool upgrades = false;
    // The action only looks at memory: it runs on the event loop, not the pool.
    bool quick = false;
    // The action is tried on the event loop first (Work::TriesFirst).
    bool triesFirst = false;
    // The route's own body limit, when below the program's; 0: the program's.
    std::uint64_t bodyMax = 0;
};

// How a program words a refusal (plain text for the agent, JSON for the bridge).
using Refusal = void (*)(Reply& reply, unsigned status, std::string_view message);

class Routes {
public:
    virtual ~Routes() = default;
    // Applies the gate and the rules of the route the path names to the request head,
    // and begins the reply's headers. A refused request must not be served.
    virtual Admission admit(const Request& request, Reply& reply) const = 0;
    // Where an admitted request's body goes as it arrives, for a route that takes it so.
    virtual std::unique_ptr<BodySink> bodySink(const Admission& admission, const Request& request) const = 0;
    // Acts on an admitted request whose body has been read (into `sink`, when it has one).
    virtual void serve(const Admission& admission, const Request& request, Reply& reply, BodySink* sink) const = 0;
    // The handler of an admitted upgrade's open socket; none closes it.
    virtual std::shared_ptr<SocketHandler> openSocket(const Admission& admission, const Request& request,
                                                      const std::shared_ptr<SocketPeer>& peer) const = 0;
    // A refusal the connection itself makes (a body too large), in the program's words.
    virtual void refuse(Reply& reply, unsigned status, std::string_view message) const = 0;
};
