// The file-service routes other than the tree and the write (each in a file of its
// own, being the two that stream): one action each; what each accepts is declared in
// the route table.
#include "fs/file_node.hpp"
#include "fs/handlers.hpp"
#include "context/journal.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"
#include "http/mime_sniff.hpp"
#include "http/request_rules.hpp"
#include "platform/environment.hpp"
#include "platform/file_removal.hpp"
#include "platform/files.hpp"
#include "platform/native.hpp"
#include "platform/path_rules.hpp"
#include "platform/streamed_file.hpp"
#include "http/query.hpp"

namespace {

// Names what kind of failure an error reply is, where its status cannot say it.
constexpr std::string_view failureKindHeader = "X-Vantrel-Failure";

// {"path": path, "status": "ok"} and a line break: the reply of change-root and make-folder.
std::string pathStatusJson(std::string_view path) { return jsonObjectLine({{"path", path}, {"status", "ok"}}); }

}  // namespace

void handleRead(const Request& request, Reply& reply, Context& context) {
    auto path = firstQueryValue(request.query, "path");
    if (!path || path->empty()) {
        errorReply(reply, 400, "missing path");
        return;
    }
    std::string bytes;
    std::unique_ptr<platform::StreamedFile> streamed;
    const std::string target = joinPath(context.root.copy(), *path);
    // On the event loop only a file read a moment ago, its bytes in the system's cache,
    // is answered; any other read waits for the pool.
    if (!request.mayBlock) {
        if (!platform::readSmallFileNow(target, bytes)) {
            reply.wouldBlock = true;
            return;
        }
    } else if (auto failure = platform::readForReply(target, sniffLength, bytes, streamed)) {
        // The status and text stay as clients know them; the studio tells a missing
        // file (one its undo may remove again) by this mark, not by the system's words.
        if (platform::isMissing(target)) reply.setHeader(failureKindHeader, "missing");
        errorReply(reply, 500, *failure);
        return;
    }
    reply.status = 200;
    reply.setHeader("Content-Type", sniffContentType(bytes));
    if (streamed) reply.body = std::shared_ptr<platform::StreamedFile>(std::move(streamed));
    else reply.body = std::move(bytes);
}

// Takes back a file the studio made (undoing an assistant's new file). Only a plain
// file: a folder, a link or a device is refused, so an undo can never remove more.
void handleRemove(const PathRequest& body, const Request& request, Reply& reply, Context& context) {
    if (body.path.empty()) {
        errorReply(reply, 400, "missing path");
        return;
    }
    const std::string root = context.root.copy();
    auto path = entryUnderRoot(root, body.path);
    if (!path) {
        errorReply(reply, 403, "only files inside the project can be removed");
        return;
    }
    const auto mark = stepMarkOf(request);
    JournalChange change;
    change.path = *path;
    if (mark) {
        platform::ScannedFile info;
        change.before = Journal::shared().keep(root, *path, &info);
        change.beforeInfo = info;
    }
    platform::RemovalResult result = platform::removePlainFile(root, *path);
    if (mark && result.outcome == platform::Removal::Removed) recordMarked(*mark, root, ChangeBy::Tool, change);
    switch (result.outcome) {
    case platform::Removal::Outside: errorReply(reply, 403, result.failure); return;
    case platform::Removal::Removed: plainTextReply(reply, "{\"status\":\"success\"}\n"); return;
    case platform::Removal::Missing: errorReply(reply, 404, result.failure); return;
    case platform::Removal::NotAPlainFile: errorReply(reply, 400, result.failure); return;
    case platform::Removal::Failed: errorReply(reply, 500, result.failure); return;
    }
}

void handleHome(const Request&, Reply& reply, Context& context) {
    plainTextReply(reply, jsonObjectLine({{"current", context.root.copy()},
                                          {"home", platform::homeFolder().value_or("")},
                                          {"separator", platform::homeSeparator},
                                          {"shell", platform::commandShell}}));
}

// Any folder, taken as it is (not joined to the root); the home folder when none is named.
void handleBrowse(const Request& request, Reply& reply, Context&) {
    std::string folder = firstQueryValue(request.query, "path").value_or("");
    if (folder.empty()) folder = platform::homeFolder().value_or("");
    std::vector<platform::DirEntry> entries;
    if (auto failure = platform::listFolder(folder, entries)) {
        errorReply(reply, 500, *failure);
        return;
    }
    std::vector<FileNode> nodes;
    for (auto& entry : entries) {
        if (entry.name.starts_with('.') || !entry.infoOk) continue;
        FileNode node;
        node.path = withForwardSlashes(joinPath(folder, entry.name));
        node.name = std::move(entry.name);
        node.isDir = entry.isDir;
        node.size = entry.size;
        nodes.push_back(std::move(node));
    }
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("current");
    writer.string(folder);
    writer.key("entries");
    writeFileNodes(writer, nodes);
    writer.key("parent");
    writer.string(withForwardSlashes(parentPath(folder)));
    writer.endObject();
    writer.endLine();
    plainTextReply(reply, std::move(json));
}

void handleChdir(const PathRequest& body, const Request& request, Reply& reply, Context& context) {
    if (body.path.empty() || !platform::isFolder(body.path)) {
        errorReply(reply, 400, "Invalid directory");
        return;
    }
    context.root.replace(body.path);
    // Browsers send an Origin with every POST: none means a program, whose change the pages follow.
    if (request.header("Origin").empty()) ++context.rootChangesFromPrograms;
    printLine("📂 Changed project root to: " + body.path + "\n");
    plainTextReply(reply, pathStatusJson(body.path));
}

void handleMkdir(const PathRequest& body, const Request&, Reply& reply, Context&) {
    if (auto failure = platform::makeFolders(body.path)) {
        errorReply(reply, 500, *failure);
        return;
    }
    printLine("📁 Created directory: " + body.path + "\n");
    plainTextReply(reply, pathStatusJson(body.path));
}
