#include "fs/handlers.hpp"
#include "platform/path_rules.hpp"
#include "platform/file_removal.hpp"
#include "http/request_rules.hpp"

// Takes back a file the studio made (undoing an assistant's new file). Only a plain
// file: a folder, a link or a device is refused, so an undo can never remove more.
void handleRemove(const PathRequest& body, const Request&, Reply& reply, Context& context) {
    if (body.path.empty()) {
        errorReply(reply, 400, "missing path");
        return;
    }
    platform::RemovalResult result = platform::removePlainFile(joinPath(context.root.copy(), body.path));
    switch (result.outcome) {
    case platform::Removal::Removed: jsonReply(reply, "{\"status\":\"success\"}\n"); return;
    case platform::Removal::Missing: errorReply(reply, 404, result.failure); return;
    case platform::Removal::NotAPlainFile: errorReply(reply, 400, result.failure); return;
    case platform::Removal::Failed: errorReply(reply, 500, result.failure); return;
    }
}
