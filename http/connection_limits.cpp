#include "http/connection_limits.hpp"

#include <charconv>

#include "platform/environment.hpp"

void readCount(const char* name, std::uint64_t& target) {
    auto text = platform::environmentValue(name);
    if (!text || text->empty()) return;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size() && value > 0) target = value;
}

void readConnectionLimits(ConnectionLimits& limits) {
    readCount("QUORVEN_HEAD_TIMEOUT_MS", limits.headTimeoutMs);
    readCount("QUORVEN_IDLE_TIMEOUT_MS", limits.idleTimeoutMs);
    readCount("QUORVEN_MAX_CONNECTIONS", limits.maxConnections);
}
