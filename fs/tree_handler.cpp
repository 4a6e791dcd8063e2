#include "fs/build_tree.hpp"
#include "fs/handlers.hpp"
#include "server/request_rules.hpp"

void handleTree(const Request& request, Reply& reply, Context& context) {
    if (!passSenderCheck(request, reply, context)) return;
    enableCors(reply, context.settings.allowedOrigin);
    std::string json;
    JsonWriter writer(json);
    if (auto failure = buildTree(context.root.copy(), writer)) {
        errorReply(reply, 500, *failure);
        return;
    }
    writer.endLine();
    jsonReply(reply, std::move(json));
}
