#pragma once
// One directory entry as the tree and the folder listing send it.
#include <cstdint>
#include <string>
#include <vector>

#include "server/json_writer.hpp"

struct FileNode {
    std::string name;
    std::string path;  // always with "/" separators
    bool isDir = false;
    std::int64_t size = 0;
    std::vector<FileNode> children;  // written only when not empty
};

// Writes the node's members in record order: name, path, is_dir, size, children.
void writeFileNode(JsonWriter& writer, const FileNode& node);

// A list of nodes; an empty list was never filled and is written as null.
void writeFileNodes(JsonWriter& writer, const std::vector<FileNode>& nodes);
