#pragma once
#include <string>

// The agent's own address, with its fixed port.
inline constexpr int agentPort = 8080;
inline const std::string agentAddress = std::string("http://localhost:").append(std::to_string(agentPort));

struct Settings {
    // The one origin whose pages may call the API (VANTREL_ or QUORVEN_ALLOWED_ORIGIN).
    std::string allowedOrigin = agentAddress;
    // …_NO_BROWSER=1 keeps the browser closed (tests, headless machines).
    bool openBrowser = true;
    // …_TOKEN=auto|<secret>: when set, every API request must carry it. Empty: off.
    std::string token;
    // VANTREL_STUDIO_DIR: a developer's switch to serve the studio's files from this
    // folder on disk (public/), falling back to the carried copy, so that a page change
    // needs no rebuild. Empty: off. Refused in token mode (see main).
    std::string studioFolder;
};

Settings settingsFromEnvironment();
