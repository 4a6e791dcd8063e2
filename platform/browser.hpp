#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Asks the system to open url in the default browser without waiting for it.
// Returns false when the opener program could not be started.
bool startBrowser(const std::string& url);

// Writes a page into a new folder of its own that only this account can read
// (0700, the page 0600) and returns the page's file:// address; nothing on failure.
// For an address that must not appear on a command line other accounts can read.
std::optional<std::string> writePrivatePage(std::string_view page);

}  // namespace platform
