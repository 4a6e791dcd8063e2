#include "fs/handlers.hpp"
#include "fs/path_rules.hpp"
#include "platform/files.hpp"
#include "server/body_decoding.hpp"
#include "server/request_rules.hpp"

void handleWrite(const Request& request, Reply& reply, Context& context) {
    if (!passSenderCheck(request, reply, context)) return;
    enableCors(reply, context.settings.allowedOrigin);
    if (!requirePost(request, reply)) return;
    WriteRequest body;
    if (!decodeRequestBody(request, reply, body)) return;
    if (auto failure = platform::replaceFileContents(joinPath(context.root.copy(), body.path), body.content)) {
        errorReply(reply, 500, *failure);
        return;
    }
    jsonReply(reply, "{\"status\":\"success\"}\n");
}
