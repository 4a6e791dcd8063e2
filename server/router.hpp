#pragma once
// The route table: exact paths, each declaring what it accepts, plus the carried
// files for every other path. Requests pass in two steps: `admit` on the head
// (before any body is read), then `serve` once the body is in.
#include <memory>
#include <vector>

#include "server/context.hpp"
#include "http/http_types.hpp"
#include "server/route.hpp"
#include "server/static_files.hpp"

class Router {
public:
    Router(Context& context, const StaticFiles& files);

    struct Admission {
        bool refused = false;         // the reply already holds the refusal
        const Route* route = nullptr; // nothing: the carried files
        // Only routes that use a body are sent more than a few bytes of one.
        bool takesBody() const { return route && route->body != BodyUse::Ignored; }
    };

    // Applies the rules of the route the path names to the request head, and begins
    // the reply's headers. A refused request must not be served.
    Admission admit(const Request& request, Reply& reply) const;

    // Where an admitted request's body goes as it arrives, for a route that takes it so;
    // none when the body is read whole into the request.
    std::unique_ptr<BodySink> bodySink(const Admission& admission, const Request& request) const;

    // Acts on an admitted request whose body has been read (into `sink`, when it has one).
    void serve(const Admission& admission, const Request& request, Reply& reply, BodySink* sink = nullptr) const;

    // Both steps, for a request whose body is already in.
    void dispatch(const Request& request, Reply& reply) const;

private:
    Context& context_;
    const StaticFiles& files_;
    std::vector<Route> routes_;
};
