#include "server/settings.hpp"

#include "platform/environment.hpp"
#include "platform/random.hpp"

Settings settingsFromEnvironment() {
    Settings settings;
    if (auto origin = platform::environmentValue("QUORVEN_ALLOWED_ORIGIN"); origin && !origin->empty())
        settings.allowedOrigin = *origin;
    if (auto noBrowser = platform::environmentValue("QUORVEN_NO_BROWSER"); noBrowser && *noBrowser == "1")
        settings.openBrowser = false;
    if (auto token = platform::environmentValue("QUORVEN_TOKEN"); token && !token->empty())
        settings.token = *token == "auto" ? platform::randomHex(24) : *token;
    readCount("QUORVEN_MAX_BODY", settings.connections.maxBody);
    readConnectionLimits(settings.connections);
    return settings;
}
