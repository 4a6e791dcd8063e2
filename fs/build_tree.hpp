#pragma once
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "http/json_writer.hpp"

// The project tree of a root as a JSON list of file nodes, written while the folders
// are walked. Folders named node_modules and ".git" are left out at every depth, and
// so, unless asked for, is every other name starting with "."; a folder that cannot
// be listed shows no children.

enum class DotEntries { LeftOut, Listed };

// A folder's entries as the tree shows them (none when it cannot be listed); the
// code map walks the same entries.
std::vector<platform::DirEntry> treeEntries(const std::string& folder, DotEntries dots);

// The root's entries as the tree shows them; only a failure to list the root itself
// is reported.
platform::Failure listTreeRoot(const std::string& root, DotEntries dots, std::vector<platform::DirEntry>& entries);

// Writes the tree from the root's entries (null when there are none). Stops early
// once the writer's pieces are no longer wanted.
void writeTree(const std::string& root, const std::vector<platform::DirEntry>& entries, DotEntries dots,
               JsonWriter& writer);
