/*
 * Parses the configured model server address and derives the request path and Host header from it.
 * parseUpstreamAddress stores the host without brackets, a port that is filled in from the scheme
 * when absent, and a path without trailing slashes; the other functions rely on that form.
 */
#include "bridge/upstream_address.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/url/parse.hpp>

std::string UpstreamAddress::endpoint(std::string_view name) const {
    std::string path = basePath;
    // An empty base gives "/v1/chat/completions", and "/api/v1" gives "/api/v1/chat/completions"
    // rather than a doubled version.
    const bool hasVersion = path.size() >= 3 && path.compare(path.size() - 3, 3, "/v1") == 0;
    if (!hasVersion) path += "/v1";
    path += '/';
    path += name;
    return path;
}

std::string UpstreamAddress::hostHeader() const {
    // A colon can only come from an IPv6 address here, which needs its brackets back in a Host
    // header. The scheme's default port is left out.
    std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const bool defaultPort = port == (tls ? "443" : "80");
    if (!defaultPort) value += ":" + port;
    return value;
}

std::optional<UpstreamAddress> parseUpstreamAddress(std::string_view text, std::string& error) {
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (parsed.has_error()) {
        error = "not an address: " + std::string(text);
        return std::nullopt;
    }
    const auto& url = *parsed;
    UpstreamAddress address;
    const std::string scheme = url.scheme();
    if (boost::beast::iequals(scheme, "https")) {
        address.tls = true;
    } else if (!boost::beast::iequals(scheme, "http")) {
        error = "only http and https model servers are supported: " + std::string(text);
        return std::nullopt;
    }
    // The message is built from scheme, host and port, so the user or query part, which may hold a
    // key, is not repeated in it.
    if (url.has_userinfo() || url.has_query() || url.has_fragment()) {
        error = "a model server address has no user, query or fragment (the key goes in VANTREL_LLM_KEY): " +
                std::string(url.scheme()) + "://" + std::string(url.encoded_host_and_port());
        return std::nullopt;
    }
    address.host = url.host_address();  // decoded, and without an IPv6 address's brackets
    if (address.host.empty()) {
        error = "the model server address names no host: " + std::string(text);
        return std::nullopt;
    }
    address.port = url.has_port() ? std::string(url.port()) : (address.tls ? "443" : "80");
    address.basePath = std::string(url.encoded_path());
    while (!address.basePath.empty() && address.basePath.back() == '/') address.basePath.pop_back();
    address.text = std::string(text);
    while (!address.text.empty() && address.text.back() == '/') address.text.pop_back();
    return address;
}

bool isAgentItself(const UpstreamAddress& address) {
    // The port is compared as text, which works for absent ports too, as the parser has filled
    // those in.
    if (address.port != "8080") return false;
    const std::string& host = address.host;
    // The prefix takes in loopback addresses such as 127.0.1.1. The unspecified addresses count
    // too, since connecting to them commonly reaches this machine.
    return boost::beast::iequals(host, "localhost") || host.rfind("127.", 0) == 0 || host == "::1" ||
           host == "0.0.0.0" || host == "::";
}
