#include "fs/build_tree.hpp"
#include "fs/handlers.hpp"
#include "http/request_rules.hpp"

namespace {
// Small enough that the first bytes leave within milliseconds of the request, large
// enough that a big tree goes out in few writes.
constexpr std::size_t treePieceBytes = 256 * 1024;
}  // namespace

// The tree goes out while the folders are walked (chunked), so a large project's
// first rows reach the studio at once and the reply is never held whole.
void handleTree(const Request&, Reply& reply, Context& context) {
    std::string root = context.root.copy();
    std::vector<platform::DirEntry> entries;
    if (auto failure = listTreeRoot(root, entries)) {
        errorReply(reply, 500, *failure);
        return;
    }
    jsonReply(reply, std::string());
    reply.body = ProducedBody([root = std::move(root), entries = std::move(entries)](const BodyWriter& write) {
        std::string piece;
        JsonWriter writer(piece, treePieceBytes, [&write](std::string_view full) { return write(full); });
        writeTree(root, entries, writer);
        if (writer.abandoned()) return;
        writer.endLine();
        write(piece);
    });
}
