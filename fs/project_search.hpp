#pragma once
// Literal text search across a project's files, as the studio's search panel and the
// assistant's search tool use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fs/path_globs.hpp"
#include "http/json_writer.hpp"
#include "http/limits.hpp"

// The search's bounds, as the limits declare them (http/limits.hpp).
struct SearchLimits {
    std::size_t maxMatches = limits().searchMatchesMax;
    std::int64_t maxFileBytes = static_cast<std::int64_t>(limits().searchFileMax.value);
    std::size_t binaryProbeBytes = limits().searchBinaryProbe;
    std::size_t maxLineBytes = limits().searchLineMax;
    std::size_t maxRegexLineBytes = limits().searchRegexLineMax;
};

// How the query is taken. Letter case is folded for ASCII letters only; a whole word
// has no letter, digit or "_" on either side; a regular expression is ECMAScript's,
// tried line by line. A file is searched when it matches an include pattern (or there
// are none) and no exclude pattern.
struct SearchOptions {
    bool caseSensitive = true;
    bool wholeWord = false;
    bool regex = false;
    PathGlobs include{""};
    PathGlobs exclude{""};
};

// Searches `folder` (the project root or a folder under it, reached as `folderPath`
// from the root: "" or "src/lib") for `query` taken literally and case-sensitively.
// Writes {"matches":[{"path","line","text"}],"truncated","filesSearched"} with paths
// from the project root. Folders named .git and node_modules, links, anything that is
// no plain file, binary files and files over the size limit are left out; one match
// per line, files in name order.
// Returns false (writing nothing) when the query is not a valid regular expression.
bool searchProject(const std::string& folder, const std::string& folderPath, std::string_view query,
                   JsonWriter& writer, const SearchOptions& options = {}, const SearchLimits& limits = {});
