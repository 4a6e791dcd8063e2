#pragma once
#include <cstdint>
#include <string>

#include "http/connection_limits.hpp"

// The agent's own address, with its fixed port.
inline constexpr int agentPort = 8080;
inline const std::string agentAddress = std::string("http://localhost:").append(std::to_string(agentPort));

struct Settings {
    // The one origin whose pages may call the API (QUORVEN_ALLOWED_ORIGIN).
    std::string allowedOrigin = agentAddress;
    // QUORVEN_NO_BROWSER=1 keeps the browser closed (tests, headless machines).
    bool openBrowser = true;
    // QUORVEN_TOKEN=auto|<secret>: when set, every API request must carry it. Empty: off.
    std::string token;
    // The request body limit (QUORVEN_MAX_BODY), the head and idle time limits and the connection cap.
    ConnectionLimits connections;
};

Settings settingsFromEnvironment();
