#include "fs/build_tree.hpp"
#include "fs/handlers.hpp"
#include "server/request_rules.hpp"

void handleTree(const Request&, Reply& reply, Context& context) {
    std::string json;
    JsonWriter writer(json);
    if (auto failure = buildTree(context.root.copy(), writer)) {
        errorReply(reply, 500, *failure);
        return;
    }
    writer.endLine();
    jsonReply(reply, std::move(json));
}
