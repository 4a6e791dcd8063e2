/*
 * Writes file nodes as JSON; writeFileNode and writeFileNodes call each other, so the output nests
 * as deeply as the nodes do.
 */
#include "fs/file_node.hpp"

void writeFileNodeMembers(JsonWriter& writer, std::string_view name, std::string_view path, bool isDir,
                          std::int64_t size) {
    writer.key("name");
    writer.string(name);
    writer.key("path");
    writer.string(path);
    writer.key("is_dir");
    writer.boolean(isDir);
    writer.key("size");
    writer.integer(size);
}

void writeFileNode(JsonWriter& writer, const FileNode& node) {
    writer.beginObject();
    writeFileNodeMembers(writer, node.name, node.path, node.isDir, node.size);
    // Without this test a node with no children would carry "children": null, since writeFileNodes
    // writes null for an empty list.
    if (!node.children.empty()) {
        writer.key("children");
        writeFileNodes(writer, node.children);
    }
    writer.endObject();
}

void writeFileNodes(JsonWriter& writer, const std::vector<FileNode>& nodes) {
    if (nodes.empty()) {
        writer.null();
        return;
    }
    writer.beginArray();
    for (const auto& node : nodes) writeFileNode(writer, node);
    writer.endArray();
}
