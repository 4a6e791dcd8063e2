#pragma once
// Generates the project the tree benchmark walks.
#include <cstddef>
#include <string>

// Makes under root a project of `kept` entries (nested folders and files) that
// the tree shows, plus a node_modules, a .git and hidden files that it must skip.
// Returns the number of skipped entries made.
std::size_t makeProject(const std::string& root, std::size_t kept);
