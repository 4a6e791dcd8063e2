#include "fs/build_tree.hpp"
#include "fs/handlers.hpp"
#include "http/request_rules.hpp"
#include "http/query.hpp"

namespace {
// Small enough that the first bytes leave within milliseconds of the request, large
// enough that a big tree goes out in few writes.
constexpr std::size_t treePieceBytes = 256 * 1024;
}  // namespace

// The tree goes out while the folders are walked (chunked), so a large project's
// first rows reach the studio at once and the reply is never held whole.
// hidden=1 lists the names starting with "." too (never .git); without it the reply
// is the one callers have always had.
void handleTree(const Request& request, Reply& reply, Context& context) {
    auto hidden = firstQueryValue(request.query, "hidden");
    if (hidden && *hidden != "0" && *hidden != "1") {
        errorReply(reply, 400, "hidden takes 1 or 0");
        return;
    }
    DotEntries dots = hidden == "1" ? DotEntries::Listed : DotEntries::LeftOut;
    std::string root = context.root.copy();
    std::vector<platform::DirEntry> entries;
    if (auto failure = listTreeRoot(root, dots, entries)) {
        errorReply(reply, 500, *failure);
        return;
    }
    plainTextReply(reply, std::string());
    reply.body = ProducedBody([root = std::move(root), entries = std::move(entries), dots](const BodyWriter& write) {
        std::string piece;
        JsonWriter writer(piece, treePieceBytes, [&write](std::string_view full) { return write(full); });
        writeTree(root, entries, dots, writer);
        if (writer.abandoned()) return;
        writer.endLine();
        write(piece);
    });
}
