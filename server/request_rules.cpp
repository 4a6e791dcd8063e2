#include "server/request_rules.hpp"

#include <array>
#include <boost/beast/core/string.hpp>

#include "server/page_policy.hpp"

namespace {

using boost::beast::iequals;

// "http://host:port" → "host:port"; anything after the authority is dropped.
std::string_view hostOfOrigin(std::string_view origin) {
    auto scheme = origin.find("://");
    if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
    auto slash = origin.find('/');
    if (slash != std::string_view::npos) origin = origin.substr(0, slash);
    return origin;
}

// Fetch destinations that would show the reply as a document of its own.
bool documentDestination(std::string_view destination) {
    static constexpr std::array kinds{"document", "iframe", "frame", "object", "embed"};
    for (std::string_view kind : kinds)
        if (iequals(destination, kind)) return true;
    return false;
}

}  // namespace

bool hostAllowed(const Request& request, const Settings& settings) {
    auto hosts = request.raw.equal_range(boost::beast::http::field::host);
    if (hosts.first == hosts.second || std::next(hosts.first) != hosts.second) return false;
    std::string_view host = hosts.first->value();
    static const std::string port = std::to_string(agentPort);
    static const std::array<std::string, 3> ownNames{std::string("localhost:").append(port),
                                                     std::string("127.0.0.1:").append(port),
                                                     std::string("[::1]:").append(port)};
    for (const auto& name : ownNames)
        if (iequals(host, name)) return true;
    std::string_view allowed = hostOfOrigin(settings.allowedOrigin);
    return !allowed.empty() && iequals(host, allowed);
}

bool senderAllowed(const Request& request, const Settings& settings) {
    auto origins = request.raw.equal_range(boost::beast::http::field::origin);
    bool ownOrigin = false;
    for (auto it = origins.first; it != origins.second; ++it) {
        if (it->value() != settings.allowedOrigin) return false;
        ownOrigin = true;
    }
    // The allowed origin is let in from wherever it lives, another site included (a studio
    // served elsewhere); browsers never let a page claim an Origin that is not its own.
    if (ownOrigin) return true;
    // Other sites' no-cors requests (<script src>, <img>) carry no Origin but say where they come from.
    const std::string_view site = request.header("Sec-Fetch-Site");
    if (iequals(site, "cross-site")) return false;
    // Another localhost port is the same site; a frame or a navigation would run the reply as a page.
    if (!site.empty() && !iequals(site, "same-origin") && !iequals(site, "none")) return false;
    return !documentDestination(request.header("Sec-Fetch-Dest"));
}

bool tokenPresented(const Request& request, const std::string& token) {
    auto sent = request.raw.equal_range(tokenHeader);
    if (sent.first == sent.second || std::next(sent.first) != sent.second) return false;
    std::string_view given = sent.first->value();
    // Every byte is looked at whatever the differences, so timing tells nothing but the length.
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i % (token.empty() ? 1 : token.size())]);
    return difference == 0 && !token.empty();
}

void enableCors(Reply& reply, const std::string& allowedOrigin) {
    reply.setHeader("Access-Control-Allow-Origin", allowedOrigin);
    reply.setHeader("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE");
    reply.setHeader("Access-Control-Allow-Headers",
                    "Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization");
}

void markNotADocument(Reply& reply) {
    reply.setHeader("Content-Security-Policy", "sandbox");
    reply.setHeader("X-Content-Type-Options", "nosniff");
}

void markNotFrameable(Reply& reply) {
    reply.setHeader("Content-Security-Policy", studioPagePolicy());
    reply.setHeader("X-Frame-Options", "SAMEORIGIN");
}

void errorReply(Reply& reply, unsigned status, std::string_view message) {
    reply.status = status;
    reply.removeHeader("Content-Length");
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.setHeader("X-Content-Type-Options", "nosniff");
    reply.body = std::string(message) + "\n";
}

void jsonReply(Reply& reply, std::string json, std::string_view contentType) {
    reply.status = 200;
    reply.setHeader("Content-Type", contentType);
    reply.body = std::move(json);
}

void jsonReply(Reply& reply, TextPieces json, std::string_view contentType) {
    reply.status = 200;
    reply.setHeader("Content-Type", contentType);
    reply.body = std::move(json);
}
