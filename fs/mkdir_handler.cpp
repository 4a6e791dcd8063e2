/*
 * Creates the folder a request names, taking the path as given instead of joining it to the
 * project root.
 */
#include "fs/handlers.hpp"
#include "fs/path_status.hpp"
#include "platform/files.hpp"
#include "http/console.hpp"
#include "http/request_rules.hpp"

void handleMkdir(const PathRequest& body, const Request&, Reply& reply, Context&) {
    if (auto failure = platform::makeFolders(body.path)) {
        errorReply(reply, 500, *failure);
        return;
    }
    printLine("📁 Created directory: " + body.path + "\n");
    jsonReply(reply, pathStatusJson(body.path));
}
