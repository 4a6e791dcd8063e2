#include "server/request_rules.hpp"

#include <boost/beast/core/string.hpp>

namespace {

// "http://host:port" → "host:port"; anything after the authority is dropped.
std::string_view hostOfOrigin(std::string_view origin) {
    auto scheme = origin.find("://");
    if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
    auto slash = origin.find('/');
    if (slash != std::string_view::npos) origin = origin.substr(0, slash);
    return origin;
}

}  // namespace

bool hostAllowed(const Request& request, const Settings& settings) {
    auto hosts = request.raw.equal_range(boost::beast::http::field::host);
    if (hosts.first == hosts.second || std::next(hosts.first) != hosts.second) return false;
    std::string_view host = hosts.first->value();
    for (std::string_view allowed : {std::string_view("localhost:8080"), std::string_view("127.0.0.1:8080"),
                                     std::string_view("[::1]:8080"), hostOfOrigin(settings.allowedOrigin)}) {
        if (!allowed.empty() && boost::beast::iequals(host, allowed)) return true;
    }
    return false;
}

bool passSenderCheck(const Request& request, Reply& reply, const Context& context) {
    auto origins = request.raw.equal_range(boost::beast::http::field::origin);
    bool refused = false;
    for (auto it = origins.first; it != origins.second; ++it)
        if (it->value() != context.settings.allowedOrigin) refused = true;
    // Other sites' no-cors requests (<script src>, <img>) carry no Origin but say where they come from.
    if (boost::beast::iequals(request.header("Sec-Fetch-Site"), "cross-site")) refused = true;
    if (refused) errorReply(reply, 403, "Forbidden: origin not allowed");
    return !refused;
}

void enableCors(Reply& reply, const std::string& allowedOrigin) {
    reply.setHeader("Access-Control-Allow-Origin", allowedOrigin);
    reply.setHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE");
    reply.setHeader("Access-Control-Allow-Headers",
                    "Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization");
}

bool requirePost(const Request& request, Reply& reply) {
    if (request.method == "POST") return true;
    errorReply(reply, 405, "Method not allowed");
    return false;
}

void errorReply(Reply& reply, unsigned status, std::string_view message) {
    reply.status = status;
    reply.removeHeader("Content-Length");
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.setHeader("X-Content-Type-Options", "nosniff");
    reply.bodyIsBorrowed = false;
    reply.streamedBody.reset();
    reply.body.assign(message);
    reply.body.push_back('\n');
}

void jsonReply(Reply& reply, std::string json) {
    reply.status = 200;
    reply.body = std::move(json);
}
