#pragma once
// Who may talk to the bridge: only requests addressed to its own loopback names
// (a page on a rebound DNS name is refused) and, from pages, only the studio's origin.
#include <string>
#include <string_view>
#include <vector>

// Exactly one Host header, naming localhost, 127.0.0.1 or [::1] with the bridge's port.
bool bridgeHostAllowed(const std::vector<std::string_view>& hosts);

// No Origin (not a page), or every Origin equal to the studio's; other sites'
// no-cors requests are told apart by Sec-Fetch-Site.
bool bridgeSenderAllowed(const std::vector<std::string_view>& origins, std::string_view fetchSite,
                         std::string_view allowedOrigin);

// A preflight the bridge grants: the studio's origin asking for a method it serves.
bool preflightAllowed(std::string_view origin, std::string_view requestedMethod, std::string_view allowedOrigin);
