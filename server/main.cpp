// vantrel: the local agent. Serves the studio and the file and command endpoints
// on the loopback port 8080 for the project folder given on the command line.
#include <thread>

#include "context/conversation_store.hpp"
#include "context/journal.hpp"
#include "platform/environment.hpp"
#include "platform/leftovers.hpp"
#include "server/browser_launcher.hpp"
#include "http/console.hpp"
#include "http/loopback_server.hpp"
#include "server/carried_files.hpp"
#include "http/query.hpp"
#include "context/root_cell.hpp"
#include "server/router.hpp"
#include "context/settings.hpp"
#include "server/start_root.hpp"
#include "server/static_files.hpp"

namespace {

// A release package built without an identity project (cmake/PageSettings.cmake):
// told from the page's own carried settings, so the console and the page agree.
bool carriedSignInUnset() {
    for (const auto& file : carried::allFiles())
        if (file.path == "/settings.js") return file.bytes.find("signIn: \"unset\"") != std::string_view::npos;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepareConsole();
    const auto argument = platform::firstArgument(argc, argv);
    StartRoot start = settleStartRoot(argument);
    if (start.logged) logLine(*start.logged);
    printLine("🦊 TALVOR Vantrel starting in: " + start.root + "\n");
    if (start.fromLink)
        printLine("🔗 A quorven:// link asks to open " + start.startFolder + "; the studio asks you first\n");
    // What a killed agent left in the root (temporary files of saves, command scripts).
    platform::removeLeftovers(start.root);

    const Settings settings = settingsFromEnvironment();
    if (!settings.studioFolder.empty() && !settings.token.empty()) {
        // Token mode is for machines shared with others, who may be able to write that folder.
        logLine("VANTREL_STUDIO_DIR serves the studio from a folder on disk, for development only; it is "
                "refused in token mode");
        return 1;
    }
    auto files = StaticFiles::open(settings.studioFolder);
    if (!files) {
        logLine("open public: the carried studio files are missing");
        return 1;
    }
    if (!settings.studioFolder.empty())
        printLine("🛠️  Serving the studio's files from " + settings.studioFolder +
                  " on disk where it has them (VANTREL_STUDIO_DIR)\n");
    // The checkpoints of earlier runs are read back, so a restart keeps them.
    Journal::shared().open(journalFolder(), limits().journalMaxBytes);
    ConversationStore::shared().open(conversationsFolder());
    RootCell root(start.root);
    Context context{settings, root, start.startFolder, start.fromLink};
    Router router(context, *files);

    printLine(std::string("🚀 Server running at ") + agentAddress + "\n");
    if (carriedSignInUnset())
        printLine("⚠️  This package was built without an identity project: the studio cannot sign in "
                  "(see docs/building.md, \"Making the release files\").\n");
    std::string studioAddress = agentAddress;
    if (!settings.token.empty()) {
        // In the fragment, which browsers never send: it stays out of requests and logs.
        studioAddress += "/#token=" + percentEncode(settings.token);
        printLine("🔑 Open the studio at " + studioAddress + "\n");
    }
    if (settings.openBrowser) std::thread(openBrowser, studioAddress).detach();

    logLine(serveLoopback(agentPort, router, limits()));
    return 1;
}
