#include "server/browser_launcher.hpp"

#include "platform/browser.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"

namespace {

// A page that sends the browser on to url: the browser is opened on the page's file,
// so a tokened address never stands on the opener's command line, where any account
// could read it (/proc/<pid>/cmdline).
std::string forwardingPage(const std::string& url) {
    std::string target;
    appendJsonString(target, url);  // < > & are escaped too: nothing ends the script early
    return "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
           "<title>vantrel</title><script>location.replace(" +
           target + ")</script>\n";
}

}  // namespace

void openBrowser(const std::string& url) {
    // A fragment carries the token, which never goes to the log; the console line shows it.
    auto fragment = url.find('#');
    if (fragment == std::string::npos) {
        if (platform::startBrowser(url)) return;
        logLine("Failed to open browser, please navigate to " + url + " manually.");
        return;
    }
    auto page = platform::writePrivatePage(forwardingPage(url));
    if (page && platform::startBrowser(*page)) return;
    logLine("Failed to open browser, please navigate to " + url.substr(0, fragment) +
            " manually (the address with its token is on the console).");
}
