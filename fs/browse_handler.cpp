#include "fs/file_node.hpp"
#include "fs/handlers.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "server/query.hpp"
#include "http/request_rules.hpp"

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
    jsonReply(reply, std::move(json));
}
