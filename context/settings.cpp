#include "context/settings.hpp"

#include "http/limits.hpp"
#include "platform/environment.hpp"
#include "platform/random.hpp"

// Each setting has two names, VANTREL_* and the older QUORVEN_*; see settingValue.
Settings settingsFromEnvironment() {
    Settings settings;
    if (auto origin = settingValue("ALLOWED_ORIGIN"); origin && !origin->empty())
        settings.allowedOrigin = *origin;
    if (auto noBrowser = settingValue("NO_BROWSER"); noBrowser && *noBrowser == "1")
        settings.openBrowser = false;
    if (auto token = settingValue("TOKEN"); token && !token->empty())
        settings.token = *token == "auto" ? platform::randomHex(24) : *token;
    // A developer's switch, new with this name: no older one.
    if (auto folder = platform::environmentValue("VANTREL_STUDIO_DIR"); folder && !folder->empty())
        settings.studioFolder = *folder;
    return settings;
}
