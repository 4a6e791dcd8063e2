#pragma once
#include <string>

// The agent's own address, with its fixed port.
inline constexpr int agentPort = 8080;
inline constexpr const char* agentAddress = "http://localhost:8080";

struct Settings {
    // The one origin whose pages may call the API (QUORVEN_ALLOWED_ORIGIN).
    std::string allowedOrigin = agentAddress;
    // QUORVEN_NO_BROWSER=1 keeps the browser closed (tests, headless machines).
    bool openBrowser = true;
};

Settings settingsFromEnvironment();
