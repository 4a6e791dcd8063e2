#pragma once
// One directory entry as the tree and the folder listing send it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/json_writer.hpp"

struct FileNode {
    std::string name;
    std::string path;  // always with "/" separators
    bool isDir = false;
    std::int64_t size = 0;
    std::vector<FileNode> children;  // written only when not empty
};

// Writes a node's own members in record order (name, path, is_dir, size) into an
// object already begun; the tree, which streams its nodes, writes them through this too.
void writeFileNodeMembers(JsonWriter& writer, std::string_view name, std::string_view path, bool isDir,
                          std::int64_t size);

// Writes the node in record order: name, path, is_dir, size, children.
void writeFileNode(JsonWriter& writer, const FileNode& node);

// A list of nodes; an empty list was never filled and is written as null.
void writeFileNodes(JsonWriter& writer, const std::vector<FileNode>& nodes);
