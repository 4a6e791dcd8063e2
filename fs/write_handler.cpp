#include "fs/handlers.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "server/request_rules.hpp"

void handleWrite(const WriteRequest& body, const Request&, Reply& reply, Context& context) {
    if (auto failure = platform::replaceFileContents(joinPath(context.root.copy(), body.path), body.content)) {
        errorReply(reply, 500, *failure);
        return;
    }
    jsonReply(reply, "{\"status\":\"success\"}\n");
}
