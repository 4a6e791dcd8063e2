#include "server/browser_launcher.hpp"

#include "platform/browser.hpp"
#include "server/console.hpp"

void openBrowser(const std::string& url) {
    if (!platform::startBrowser(url)) logLine("Failed to open browser, please navigate to " + url + " manually.");
}
