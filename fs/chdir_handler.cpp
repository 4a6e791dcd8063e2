/*
 * Switches the project root held in the shared context to the folder a request names, and confirms
 * with that path.
 */
#include "fs/handlers.hpp"
#include "fs/path_status.hpp"
#include "platform/files.hpp"
#include "http/console.hpp"
#include "http/request_rules.hpp"

void handleChdir(const PathRequest& body, const Request&, Reply& reply, Context& context) {
    if (body.path.empty() || !platform::isFolder(body.path)) {
        errorReply(reply, 400, "Invalid directory");
        return;
    }
    // Reached only for an existing folder, so a refused request leaves the old root in force.
    context.root.replace(body.path);
    printLine("📂 Changed project root to: " + body.path + "\n");
    jsonReply(reply, pathStatusJson(body.path));
}
