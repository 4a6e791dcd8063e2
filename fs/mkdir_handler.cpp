#include "fs/handlers.hpp"
#include "fs/path_status.hpp"
#include "platform/files.hpp"
#include "server/body_decoding.hpp"
#include "server/console.hpp"
#include "server/request_rules.hpp"

void handleMkdir(const Request& request, Reply& reply, Context& context) {
    if (!passSenderCheck(request, reply, context)) return;
    enableCors(reply, context.settings.allowedOrigin);
    if (!requirePost(request, reply)) return;
    PathRequest body;
    if (!decodeRequestBody(request, reply, body)) return;
    if (auto failure = platform::makeFolders(body.path)) {
        errorReply(reply, 500, *failure);
        return;
    }
    printLine("📁 Created directory: " + body.path + "\n");
    jsonReply(reply, pathStatusJson(body.path));
}
