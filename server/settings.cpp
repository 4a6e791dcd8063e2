#include "server/settings.hpp"

#include "platform/environment.hpp"

Settings settingsFromEnvironment() {
    Settings settings;
    if (auto origin = platform::environmentValue("QUORVEN_ALLOWED_ORIGIN"); origin && !origin->empty())
        settings.allowedOrigin = *origin;
    if (auto noBrowser = platform::environmentValue("QUORVEN_NO_BROWSER"); noBrowser && *noBrowser == "1")
        settings.openBrowser = false;
    return settings;
}
