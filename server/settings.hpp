#pragma once
#include <cstdint>
#include <string>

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
    // Largest request body taken, in bytes (QUORVEN_MAX_BODY); beyond it 413.
    std::uint64_t maxBody = 1ull << 30;
    // A request head must arrive within this (QUORVEN_HEAD_TIMEOUT_MS) ...
    std::uint64_t headTimeoutMs = 30'000;
    // ... and a kept-alive connection waits this long for its next request (QUORVEN_IDLE_TIMEOUT_MS).
    std::uint64_t idleTimeoutMs = 120'000;
    // Beyond this many open connections the oldest idle ones are closed (QUORVEN_MAX_CONNECTIONS).
    std::uint64_t maxConnections = 1000;
};

Settings settingsFromEnvironment();
