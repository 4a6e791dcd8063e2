#include "fs/build_tree.hpp"
#include "fs/handlers.hpp"
#include "http/request_rules.hpp"

namespace {
// Large enough that a big tree goes out in few writes, small next to any reply worth splitting.
constexpr std::size_t treePieceBytes = 1 << 20;
}  // namespace

void handleTree(const Request&, Reply& reply, Context& context) {
    TextPieces json;
    JsonWriter writer(json, treePieceBytes);
    if (auto failure = buildTree(context.root.copy(), writer)) {
        errorReply(reply, 500, *failure);
        return;
    }
    writer.endLine();
    jsonReply(reply, std::move(json));
}
