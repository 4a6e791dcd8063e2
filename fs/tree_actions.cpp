#include "fs/handlers.hpp"
#include "context/journal.hpp"
#include "http/console.hpp"
#include "http/request_rules.hpp"
#include "platform/path_rules.hpp"
#include "platform/project_moves.hpp"

std::optional<std::string> entryInProject(const std::string& root, const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::string full = joinPath(root, path);
    auto inside = pathUnder(root, full);
    // The root itself leaves an empty remainder and is refused, so a delete cannot take the whole
    // project.
    if (!inside || inside->empty()) return std::nullopt;
    return full;
}

std::optional<std::string> entryUnderRoot(const std::string& root, const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto inside = pathUnder(root, joinPath(root, path));
    if (!inside || inside->empty()) return std::nullopt;
    return inside;
}

namespace {
unsigned statusOf(platform::Move outcome) {
    switch (outcome) {
    case platform::Move::Done: return 200;
    case platform::Move::NameTaken: return 409;
    case platform::Move::Missing: return 404;
    case platform::Move::Outside: return 403;
    case platform::Move::Failed: return 500;
    }
    return 500;
}
}  // namespace

namespace {

// What a marked delete or rename is about to take away, kept first.
std::vector<Journal::Kept> keptBefore(const std::optional<StepMark>& mark, const std::string& root,
                                      const std::string& path) {
    if (!mark) return {};
    return Journal::shared().keepEntry(root, path);
}

// Each kept file now gone from its place; when `to` is given it lives on under that
// name (a rename), the same contents.
void recordGone(const StepMark& mark, const std::string& root, const std::vector<Journal::Kept>& kept,
                const std::string& from, const std::optional<std::string>& to) {
    for (const auto& file : kept) {
        JournalChange gone;
        gone.path = file.path;
        gone.before = file.version;
        gone.beforeInfo = file.info;
        recordMarked(mark, root, ChangeBy::Tool, gone);
        if (!to) continue;
        JournalChange arrived;
        arrived.path = *to + file.path.substr(from.size());
        platform::ScannedFile info;
        arrived.after = Journal::shared().keep(root, arrived.path, &info);
        if (arrived.after.kind != FileVersion::Kind::Absent) arrived.afterInfo = info;
        recordMarked(mark, root, ChangeBy::Tool, arrived);
    }
}

}  // namespace

void handleRename(const RenameRequest& body, const Request& request, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    auto from = entryUnderRoot(root, body.from);
    auto to = entryUnderRoot(root, body.to);
    if (!from || !to) {
        errorReply(reply, 403, "only entries inside the project can be renamed");
        return;
    }
    const auto mark = stepMarkOf(request);
    const auto kept = keptBefore(mark, root, *from);
    platform::MoveResult moved = platform::renameWithoutReplacing(root, *from, *to);
    if (moved.outcome != platform::Move::Done) {
        errorReply(reply, statusOf(moved.outcome), moved.failure);
        return;
    }
    if (mark) recordGone(*mark, root, kept, *from, *to);
    printLine("✏️ Renamed: " + body.from + " → " + body.to + "\n");
    plainTextReply(reply, "{\"status\":\"success\"}\n");
}

void handleDelete(const EntryRequest& body, const Request& request, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    auto path = entryUnderRoot(root, body.path);
    if (!path) {
        errorReply(reply, 403, "only entries inside the project can be deleted");
        return;
    }
    const auto mark = stepMarkOf(request);
    const auto kept = keptBefore(mark, root, *path);
    platform::MoveResult removed = platform::removeEntry(root, *path);
    if (removed.outcome != platform::Move::Done) {
        errorReply(reply, statusOf(removed.outcome), removed.failure);
        return;
    }
    if (mark) recordGone(*mark, root, kept, *path, std::nullopt);
    printLine("🗑️ Deleted: " + body.path + "\n");
    plainTextReply(reply, "{\"status\":\"success\"}\n");
}
