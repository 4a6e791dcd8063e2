#pragma once
// What bounds a connection's use of a program, the agent's and the bridge's alike: each
// limit is a field here, and `connectionSettings` names the setting that changes it,
// so that reading them and the docs that list them (checked by a unit test) follow
// one declaration.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ConnectionLimits {
    // Largest request body a route that uses one takes, in bytes; beyond it 413. The
    // agent's setting; the bridge keeps its own smaller bound.
    std::uint64_t maxBody = 1ull << 30;
    // A request head must arrive within this ...
    std::uint64_t headTimeoutMs = 30'000;
    // ... a kept-alive connection waits this long for its next request, a body this long
    // for its next bytes, a reply this long for its client to take it.
    std::uint64_t idleTimeoutMs = 120'000;
    // Beyond this many open connections the longest waiting are closed.
    std::uint64_t maxConnections = 1000;
    // At most this many steps that may block (a file's reading, a command, a tree walk)
    // run at once, each on a thread of its own: more than the commands a user runs at
    // once, so that a small read still finds one.
    std::uint64_t poolThreads = 128;
    // Steps beyond those wait in a queue this long; beyond it a request is answered 503 at once.
    std::uint64_t poolQueue = 256;
    // A WebSocket message from a client is at most this long; a longer one closes its
    // socket: a terminal's keystrokes and a status socket's asks are small.
    std::uint64_t socketMessageMax = 1 << 20;
    // Messages for a client that reads none pile up to this many bytes before it is let
    // go, so a stalled reader cannot grow the program.
    std::uint64_t socketQueueMax = 8 << 20;
};

// A limit's setting: its name without prefix (VANTREL_<name>, or the older QUORVEN_<name>).
struct LimitSetting {
    std::string_view name;
    std::uint64_t ConnectionLimits::*field;
};

// Every limit above that a setting changes, the body limit included (which each program
// reads for itself: see readConnectionLimits).
inline constexpr std::array<LimitSetting, 8> connectionSettings{{
    {"MAX_BODY", &ConnectionLimits::maxBody},
    {"HEAD_TIMEOUT_MS", &ConnectionLimits::headTimeoutMs},
    {"IDLE_TIMEOUT_MS", &ConnectionLimits::idleTimeoutMs},
    {"MAX_CONNECTIONS", &ConnectionLimits::maxConnections},
    {"POOL_THREADS", &ConnectionLimits::poolThreads},
    {"POOL_QUEUE", &ConnectionLimits::poolQueue},
    {"SOCKET_MESSAGE_MAX", &ConnectionLimits::socketMessageMax},
    {"SOCKET_QUEUE_MAX", &ConnectionLimits::socketQueueMax},
}};

// A setting from the environment by its name without prefix ("TOKEN"): VANTREL_<name>
// when set and not empty, else the older QUORVEN_<name>, which is kept as it was.
std::optional<std::string> settingValue(std::string_view name);

// A positive whole number setting (name without prefix, as above); anything else keeps the default.
void readCount(std::string_view name, std::uint64_t& target);

// Every setting of connectionSettings but the body limit, which is each program's own
// (the agent reads MAX_BODY, the bridge keeps 32 MiB).
void readConnectionLimits(ConnectionLimits& limits);
