#pragma once
#include <string>

namespace platform {

// Asks the system to open url in the default browser without waiting for it.
// Returns false when the opener program could not be started.
bool startBrowser(const std::string& url);

}  // namespace platform
