#pragma once
// One HTTP exchange with the model server: connect (plain or TLS), send, and hand
// the reply's bytes to a sink as they come, under the bridge's time limits. A studio
// that goes away ends the exchange at once, which closes the upstream connection
// and so stops the model server's work.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge_settings.hpp"
#include "bridge/upstream_address.hpp"
#include "http/limits.hpp"

class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void onHead(unsigned status, std::string_view contentType) = 0;
    // True when the bytes carried a token: the clock for the next one starts again.
    virtual bool onBytes(std::string_view bytes) = 0;
    // True once nothing more is wanted from the stream.
    virtual bool finished() const = 0;
};

// A small answer of the server's own routes (models, windows, health), kept whole up
// to UPSTREAM_PROBE_BODY_MAX: a longer one is cut, never held without bound.
class CollectedBody : public ReplySink {
public:
    unsigned status = 0;
    std::string body;
    void onHead(unsigned code, std::string_view) override { status = code; }
    bool onBytes(std::string_view bytes) override {
        if (body.size() < limit) body.append(bytes.substr(0, limit - body.size()));
        return true;
    }
    bool finished() const override { return body.size() >= limit; }

private:
    const std::size_t limit = limits().upstreamProbeBodyMax;
};

struct OutgoingRequest {
    bool post = true;
    std::string target;
    std::string body;
    std::string key;  // sent as a bearer credential when not empty
};

enum class ExchangeFailure { none, refused, unreachable, tls, timeout, broken, clientGone, unsupported };
enum class TimeLimitKind { connect, firstToken, gap, total };

struct ExchangeOutcome {
    ExchangeFailure failure = ExchangeFailure::none;
    TimeLimitKind limit = TimeLimitKind::connect;  // which limit ran out, for timeouts
    std::string detail;                            // the network's or TLS library's words
    unsigned status = 0;
};

ExchangeOutcome exchangeWithUpstream(const UpstreamAddress& address, const OutgoingRequest& request,
                                     const TimeLimits& limits, ReplySink& sink,
                                     const std::function<bool()>& clientGone);

// False in builds that speak plain HTTP only.
bool upstreamTlsSupported();
