#include "server/settings.hpp"

#include <charconv>

#include "platform/environment.hpp"
#include "platform/random.hpp"

namespace {

// A positive whole number from the environment; anything else keeps the default.
void readCount(const char* name, std::uint64_t& target) {
    auto text = platform::environmentValue(name);
    if (!text || text->empty()) return;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size() && value > 0) target = value;
}

}  // namespace

Settings settingsFromEnvironment() {
    Settings settings;
    if (auto origin = platform::environmentValue("QUORVEN_ALLOWED_ORIGIN"); origin && !origin->empty())
        settings.allowedOrigin = *origin;
    if (auto noBrowser = platform::environmentValue("QUORVEN_NO_BROWSER"); noBrowser && *noBrowser == "1")
        settings.openBrowser = false;
    if (auto token = platform::environmentValue("QUORVEN_TOKEN"); token && !token->empty())
        settings.token = *token == "auto" ? platform::randomHex(24) : *token;
    readCount("QUORVEN_MAX_BODY", settings.maxBody);
    readCount("QUORVEN_HEAD_TIMEOUT_MS", settings.headTimeoutMs);
    readCount("QUORVEN_IDLE_TIMEOUT_MS", settings.idleTimeoutMs);
    readCount("QUORVEN_MAX_CONNECTIONS", settings.maxConnections);
    return settings;
}
