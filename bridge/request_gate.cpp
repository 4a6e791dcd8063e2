#include "bridge/request_gate.hpp"

#include <boost/beast/core/string.hpp>

#include "bridge/bridge_settings.hpp"

bool bridgeHostAllowed(const std::vector<std::string_view>& hosts) {
    if (hosts.size() != 1) return false;
    const std::string port = ":" + std::to_string(bridgePort);
    for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
        if (boost::beast::iequals(hosts.front(), std::string(name) + port)) return true;
    }
    return false;
}

bool bridgeSenderAllowed(const std::vector<std::string_view>& origins, std::string_view fetchSite,
                         std::string_view allowedOrigin) {
    for (std::string_view origin : origins)
        if (origin != allowedOrigin) return false;
    return !boost::beast::iequals(fetchSite, "cross-site");
}

bool preflightAllowed(std::string_view origin, std::string_view requestedMethod, std::string_view allowedOrigin) {
    return origin == allowedOrigin && (requestedMethod == "GET" || requestedMethod == "POST");
}
