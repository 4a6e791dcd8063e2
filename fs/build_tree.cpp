#include "fs/build_tree.hpp"

#include <vector>

#include "fs/file_node.hpp"
#include "platform/leftovers.hpp"
#include "platform/path_rules.hpp"

namespace {

bool leftOut(const platform::DirEntry& entry, DotEntries dots) {
    if (entry.name == "node_modules" || !entry.infoOk) return true;
    if (!entry.name.starts_with('.')) return false;
    return dots == DotEntries::LeftOut || entry.name == ".git";
}

// The entries of folder that the tree shows; a folder that cannot be listed shows none.
std::vector<platform::DirEntry> keptEntries(const std::string& folder, DotEntries dots,
                                            platform::Failure* failure = nullptr) {
    std::vector<platform::DirEntry> entries;
    platform::Failure listed = platform::listFolder(folder, entries);
    if (listed) {
        if (failure) *failure = listed;
        return {};
    }
    // A command's script (running now, or a killed agent's left behind) is the agent's, not the project's.
    std::erase_if(entries, [&folder, dots](const platform::DirEntry& entry) {
        return leftOut(entry, dots) || (entry.isPlainFile && platform::isAgentScript(folder, entry.name));
    });
    return entries;
}

void writeEntries(JsonWriter& writer, const std::string& folder, const std::string& prefix,
                  const std::vector<platform::DirEntry>& entries, DotEntries dots) {
    writer.beginArray();
    for (const auto& entry : entries) {
        if (writer.abandoned()) return;
        // A listed name is one plain component (never "", "." or ".." or with a separator),
        // so joining it needs none of the general path rules' cleaning.
        std::string path = prefix.empty() ? entry.name : prefix + '/' + entry.name;
        writer.beginObject();
        writeFileNodeMembers(writer, entry.name, path, entry.isDir, entry.size);
        if (entry.isDir) {
            std::string inner = joinPath(folder, entry.name);
            auto children = keptEntries(inner, dots);
            if (!children.empty()) {
                writer.key("children");
                writeEntries(writer, inner, path, children, dots);
            }
        }
        writer.endObject();
    }
    writer.endArray();
}

}  // namespace

std::vector<platform::DirEntry> treeEntries(const std::string& folder, DotEntries dots) {
    return keptEntries(folder, dots);
}

platform::Failure listTreeRoot(const std::string& root, DotEntries dots, std::vector<platform::DirEntry>& entries) {
    platform::Failure failure;
    entries = keptEntries(root, dots, &failure);
    return failure;
}

void writeTree(const std::string& root, const std::vector<platform::DirEntry>& entries, DotEntries dots,
               JsonWriter& writer) {
    if (entries.empty()) return writer.null();
    writeEntries(writer, root, "", entries, dots);
}
