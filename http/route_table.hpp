#pragma once
// A program's route table and its gate: exact paths (or every path under a folder,
// written with a trailing "/"), each declaring what it accepts, plus the program's
// answer for every other path. The gate's rules are the same for both programs;
// `Gate` holds what differs between them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_rules.hpp"
#include "http/route.hpp"

struct Gate {
    int port;                   // the Host must name a loopback name with this port ...
    std::string allowedOrigin;  // ... or (when `servesOriginHost`) this origin's host
    bool servesOriginHost = false;
    std::string token;  // when set, routes that require it refuse requests without it
    // Replies to paths under it never run as a document (and other paths are never
    // framed by other sites); empty: no such marks.
    std::string_view documentPrefix;
    // OPTIONS on a route is a cross-origin preflight, granted to the allowed origin;
    // the allowed origin is named on every reply. Otherwise OPTIONS is like GET and
    // the cross-origin headers come with admitted requests.
    bool answersPreflight = false;
    Refusal refuse;
    // The request headers a granted preflight allows.
    std::string preflightHeaders = "Authorization, Content-Type";
    // The content policy of pages outside `documentPrefix` (with `frame-ancestors 'self'`).
    std::string_view pagePolicy = "frame-ancestors 'self'";
};

// The gate's steps for one route; true when the request is refused (or answered,
// as a preflight is). Declared here, applied by every table.
// `upgrades`: the route is a WebSocket, whose token may also come as a subprotocol.
bool gateRefuses(const Gate& gate, const Accepts* accepts, const Request& request, Reply& reply, bool upgrades);

template <class Context>
class RouteTable : public Routes {
public:
    // Every path the table does not name.
    using OtherPaths = std::function<void(const Request&, Reply&)>;

    RouteTable(Gate gate, Context& context, std::vector<Route<Context>> routes, OtherPaths otherPaths)
        : gate_(std::move(gate)), context_(context), routes_(std::move(routes)), otherPaths_(std::move(otherPaths)) {}

    Admission admit(const Request& request, Reply& reply) const override {
        // A path ending in "/" names the whole folder under it; an exact path comes first.
        const Route<Context>* route = nullptr;
        for (const auto& candidate : routes_)
            if (candidate.path == request.path) route = &candidate;
        if (!route)
            for (const auto& candidate : routes_)
                if (candidate.path.ends_with('/') && request.path.starts_with(candidate.path)) route = &candidate;
        if (gateRefuses(gate_, route ? &route->accepts : nullptr, request, reply, route && route->upgrades()))
            return {true, route};
        return {false, route, route && route->body != BodyUse::Ignored, route && route->body == BodyUse::Streamed,
                route && route->upgrades(), route && route->accepts.work == Work::Quick,
                route && route->accepts.work == Work::TriesFirst,
                route && route->accepts.bodyMax ? (limits().*(route->accepts.bodyMax)).value : 0};
    }

    std::unique_ptr<BodySink> bodySink(const Admission& admission, const Request& request) const override {
        if (admission.refused || !admission.route) return nullptr;
        return static_cast<const Route<Context>*>(admission.route)->openSink(request, context_);
    }

    void serve(const Admission& admission, const Request& request, Reply& reply, BodySink* sink) const override {
        if (admission.route)
            static_cast<const Route<Context>*>(admission.route)->act(request, reply, context_, sink, gate_.refuse);
        else
            otherPaths_(request, reply);
    }

    std::shared_ptr<SocketHandler> openSocket(const Admission& admission, const Request& request,
                                              const std::shared_ptr<SocketPeer>& peer) const override {
        if (admission.refused || !admission.route) return nullptr;
        return static_cast<const Route<Context>*>(admission.route)->openSocket(request, peer, context_);
    }

    void refuse(Reply& reply, unsigned status, std::string_view message) const override {
        gate_.refuse(reply, status, message);
    }

    const Gate& gate() const { return gate_; }

private:
    Gate gate_;
    Context& context_;
    std::vector<Route<Context>> routes_;
    OtherPaths otherPaths_;
};
