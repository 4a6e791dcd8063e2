#include "http/connection_limits.hpp"

#include <charconv>

#include "platform/environment.hpp"

std::optional<std::string> settingValue(std::string_view name) {
    auto value = platform::environmentValue(("VANTREL_" + std::string(name)).c_str());
    if (value && !value->empty()) return value;
    // Returned unchecked, so an empty value can reach the caller, unlike above.
    return platform::environmentValue(("QUORVEN_" + std::string(name)).c_str());
}

void readCount(std::string_view name, std::uint64_t& target) {
    auto text = settingValue(name);
    if (!text || text->empty()) return;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Parsing stops at the first non-digit without an error, so only the end check rejects "30s".
    if (error == std::errc() && end == text->data() + text->size() && value > 0) target = value;
}

void readConnectionLimits(ConnectionLimits& limits) {
    for (const auto& setting : connectionSettings)
        if (setting.name != "MAX_BODY") readCount(setting.name, limits.*setting.field);
}
