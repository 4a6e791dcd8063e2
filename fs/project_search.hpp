#pragma once
// Literal text search across a project's files, as the studio's search panel and the
// assistant's search tool use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/json_writer.hpp"

struct SearchLimits {
    std::size_t maxMatches = 500;
    std::int64_t maxFileBytes = 4 << 20;  // larger files are left out (logs, bundles, data)
    std::size_t binaryProbeBytes = 8192;  // a NUL within them marks a file as binary
    std::size_t maxLineBytes = 400;       // a matching line's text is cut there
};

// Searches `folder` (the project root or a folder under it, reached as `folderPath`
// from the root: "" or "src/lib") for `query` taken literally and case-sensitively.
// Writes {"matches":[{"path","line","text"}],"truncated","filesSearched"} with paths
// from the project root. Folders named .git and node_modules, links, anything that is
// no plain file, binary files and files over the size limit are left out; one match
// per line, files in name order.
void searchProject(const std::string& folder, const std::string& folderPath, std::string_view query,
                   JsonWriter& writer, const SearchLimits& limits = {});
