#pragma once
// What bounds a connection's use of a program, the agent's and the bridge's alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ConnectionLimits {
    // Largest request body a route that uses one takes, in bytes; beyond it 413.
    std::uint64_t maxBody = 1ull << 30;
    // A request head must arrive within this (VANTREL_ or QUORVEN_HEAD_TIMEOUT_MS) ...
    std::uint64_t headTimeoutMs = 30'000;
    // ... a kept-alive connection waits this long for its next request, and a body this
    // long for its next bytes (…_IDLE_TIMEOUT_MS).
    std::uint64_t idleTimeoutMs = 120'000;
    // Beyond this many open connections the longest waiting are closed (…_MAX_CONNECTIONS).
    std::uint64_t maxConnections = 1000;
    // At most this many steps that may block (a file's reading, a command, a tree walk)
    // run at once, each on a thread of its own (…_POOL_THREADS): more than the commands
    // a user runs at once, so that a small read still finds one.
    std::uint64_t poolThreads = 128;
    // Steps beyond those wait in a queue this long; beyond it a request is answered 503
    // at once (…_POOL_QUEUE).
    std::uint64_t poolQueue = 256;
    // A WebSocket message from a client is at most this long; a longer one closes its
    // socket (…_SOCKET_MESSAGE_MAX): a terminal's keystrokes and a status socket's asks are small.
    std::uint64_t socketMessageMax = 1 << 20;
    // Messages for a client that reads none pile up to this many bytes before it is let
    // go (…_SOCKET_QUEUE_MAX), so a stalled reader cannot grow the agent.
    std::uint64_t socketQueueMax = 8 << 20;
};

// A setting from the environment by its name without prefix ("TOKEN"): VANTREL_<name>
// when set and not empty, else the older QUORVEN_<name>, which is kept as it was.
std::optional<std::string> settingValue(std::string_view name);

// A positive whole number setting (name without prefix, as above); anything else keeps the default.
void readCount(std::string_view name, std::uint64_t& target);

// The time limits and the cap from the environment; the body limit is each program's own.
void readConnectionLimits(ConnectionLimits& limits);
