#pragma once
// The bodies of the tree's rename and delete routes, and where their paths lead.
#include <optional>
#include <string>
#include <string_view>

// Paths relative to the project root, as the other file routes take them.
struct RenameRequest {
    std::string from;
    std::string to;
};

struct EntryRequest {
    std::string path;
};

std::optional<std::string> decodeBody(std::string_view body, RenameRequest& record);
std::optional<std::string> decodeBody(std::string_view body, EntryRequest& record);

// The full path of an entry inside the project: nothing for an empty path, the root
// itself or a path that leads out of it ("../x").
std::optional<std::string> entryInProject(const std::string& root, const std::string& path);
