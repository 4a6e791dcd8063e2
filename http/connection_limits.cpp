#include "http/connection_limits.hpp"

#include <charconv>

#include "platform/environment.hpp"

std::optional<std::string> settingValue(std::string_view name) {
    auto value = platform::environmentValue(("VANTREL_" + std::string(name)).c_str());
    if (value && !value->empty()) return value;
    return platform::environmentValue(("QUORVEN_" + std::string(name)).c_str());
}

void readCount(std::string_view name, std::uint64_t& target) {
    auto text = settingValue(name);
    if (!text || text->empty()) return;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size() && value > 0) target = value;
}

void readConnectionLimits(ConnectionLimits& limits) {
    readCount("HEAD_TIMEOUT_MS", limits.headTimeoutMs);
    readCount("IDLE_TIMEOUT_MS", limits.idleTimeoutMs);
    readCount("MAX_CONNECTIONS", limits.maxConnections);
    readCount("POOL_THREADS", limits.poolThreads);
    readCount("POOL_QUEUE", limits.poolQueue);
    readCount("SOCKET_MESSAGE_MAX", limits.socketMessageMax);
    readCount("SOCKET_QUEUE_MAX", limits.socketQueueMax);
}
