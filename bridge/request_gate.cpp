/*
 * Decides from header values alone whether a request may reach the bridge; the functions keep no
 * state.
 */
#include "bridge/request_gate.hpp"

#include <boost/beast/core/string.hpp>

#include "bridge/bridge_settings.hpp"

bool bridgeHostAllowed(const std::vector<std::string_view>& hosts) {
    if (hosts.size() != 1) return false;
    const std::string_view host = hosts.front();
    // The last colon is the port's, as "[::1]" has colons of its own. A host without a port is
    // refused.
    const auto colon = host.rfind(':');
    if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(bridgePort)) return false;
    const std::string_view name = host.substr(0, colon);
    return boost::beast::iequals(name, "localhost") || name == "127.0.0.1" || name == "[::1]";
}

bool bridgeSenderAllowed(const std::vector<std::string_view>& origins, std::string_view fetchSite,
                         std::string_view allowedOrigin) {
    // With no Origin the loop passes and only fetchSite decides; one differing origin among
    // several refuses the request.
    for (std::string_view origin : origins)
        if (origin != allowedOrigin) return false;
    return !boost::beast::iequals(fetchSite, "cross-site");
}

bool preflightAllowed(std::string_view origin, std::string_view requestedMethod, std::string_view allowedOrigin) {
    return origin == allowedOrigin && (requestedMethod == "GET" || requestedMethod == "POST");
}
