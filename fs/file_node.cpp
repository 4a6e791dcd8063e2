#include "fs/file_node.hpp"

void writeFileNode(JsonWriter& writer, const FileNode& node) {
    writer.beginObject();
    writer.key("name");
    writer.string(node.name);
    writer.key("path");
    writer.string(node.path);
    writer.key("is_dir");
    writer.boolean(node.isDir);
    writer.key("size");
    writer.integer(node.size);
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
