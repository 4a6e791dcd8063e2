#include "http/request_rules.hpp"

#include <array>
#include <boost/beast/core/string.hpp>


namespace {

using boost::beast::iequals;

// Fetch destinations that would show the reply as a document of its own.
bool documentDestination(std::string_view destination) {
    static constexpr std::array kinds{"document", "iframe", "frame", "object", "embed"};
    for (std::string_view kind : kinds)
        if (iequals(destination, kind)) return true;
    return false;
}

}  // namespace

std::string_view hostOfOrigin(std::string_view origin) {
    auto scheme = origin.find("://");
    if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
    auto slash = origin.find('/');
    if (slash != std::string_view::npos) origin = origin.substr(0, slash);
    return origin;
}

bool hostAllowed(const std::vector<std::string_view>& hosts, int port, std::string_view alsoHost) {
    if (hosts.size() != 1) return false;
    const std::string_view host = hosts.front();
    const std::string portText = std::to_string(port);
    for (std::string_view name : {"localhost:", "127.0.0.1:", "[::1]:"})
        if (host.size() == name.size() + portText.size() && iequals(host.substr(0, name.size()), name) &&
            host.substr(name.size()) == portText)
            return true;
    return !alsoHost.empty() && iequals(host, alsoHost);
}

bool senderAllowed(const Request& request, const std::string& allowedOrigin) {
    auto origins = request.raw.equal_range(boost::beast::http::field::origin);
    bool ownOrigin = false;
    for (auto it = origins.first; it != origins.second; ++it) {
        if (it->value() != allowedOrigin) return false;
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

bool studioOrNoPage(const std::vector<std::string_view>& origins, std::string_view fetchSite,
                    std::string_view allowedOrigin) {
    for (std::string_view origin : origins)
        if (origin != allowedOrigin) return false;
    return !iequals(fetchSite, "cross-site");
}

bool preflightAllowed(std::string_view origin, std::string_view requestedMethod, std::string_view allowedOrigin) {
    return origin == allowedOrigin && (requestedMethod == "GET" || requestedMethod == "POST");
}

namespace {

// Every byte is looked at whatever the differences, so timing tells nothing but the length.
bool sameSecret(std::string_view given, const std::string& token) {
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i % (token.empty() ? 1 : token.size())]);
    return difference == 0 && !token.empty();
}

// Each subprotocol the upgrade request offers, in order, until `each` returns true.
template <class Each>
bool anyProtocol(const RawRequest& request, Each each) {
    const auto [first, last] = request.equal_range(boost::beast::http::field::sec_websocket_protocol);
    for (auto field = first; field != last; ++field) {
        std::string_view rest = field->value();
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            std::string_view one = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
            while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
            if (each(one)) return true;
        }
    }
    return false;
}

}  // namespace

bool tokenPresented(const Request& request, const std::string& token) {
    auto sent = request.raw.equal_range(tokenHeader);
    if (sent.first == sent.second || std::next(sent.first) != sent.second) return false;
    return sameSecret(sent.first->value(), token);
}

bool tokenOffered(const Request& request, const std::string& token) {
    return anyProtocol(request.raw, [&](std::string_view offered) {
        return offered.starts_with(socketTokenPrefix) && sameSecret(offered.substr(socketTokenPrefix.size()), token);
    });
}

bool protocolOffered(const RawRequest& request, std::string_view protocol) {
    return anyProtocol(request, [&](std::string_view offered) { return offered == protocol; });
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

void markNotFrameable(Reply& reply, std::string_view pagePolicy) {
    reply.setHeader("Content-Security-Policy", pagePolicy);
    reply.setHeader("X-Frame-Options", "SAMEORIGIN");
}

void errorReply(Reply& reply, unsigned status, std::string_view message) {
    reply.status = status;
    reply.removeHeader("Content-Length");
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.setHeader("X-Content-Type-Options", "nosniff");
    reply.body = std::string(message) + "\n";
}

namespace {

template <typename Body>
void okReply(Reply& reply, Body body, std::string_view contentType) {
    reply.status = 200;
    reply.setHeader("Content-Type", contentType);
    reply.body = std::move(body);
}

}  // namespace

void plainTextReply(Reply& reply, std::string text) { okReply(reply, std::move(text), "text/plain; charset=utf-8"); }

void plainTextReply(Reply& reply, TextPieces text) { okReply(reply, std::move(text), "text/plain; charset=utf-8"); }

void applicationJsonReply(Reply& reply, std::string json) { okReply(reply, std::move(json), "application/json"); }
