#include "server/browser_launcher.hpp"

#include "platform/browser.hpp"
#include "http/console.hpp"

void openBrowser(const std::string& url) {
    if (platform::startBrowser(url)) return;
    // A fragment carries the token, which never goes to the log; the console line shows it.
    auto fragment = url.find('#');
    if (fragment == std::string::npos) {
        logLine("Failed to open browser, please navigate to " + url + " manually.");
    } else {
        logLine("Failed to open browser, please navigate to " + url.substr(0, fragment) +
                " manually (the address with its token is on the console).");
    }
}
