#pragma once
// The search's include and exclude patterns: "*" within one name, "**" across
// folders, "?" one character. A pattern without "/" is matched against each name on
// the path (so "*.py" finds Python files anywhere and "dist" a folder anywhere);
// one with "/" against the whole path from the project root.
#include <string>
#include <string_view>
#include <vector>

class PathGlobs {
public:
    // Comma-separated patterns; empty ones are skipped.
    explicit PathGlobs(std::string_view list);
    bool empty() const { return patterns_.empty(); }
    // Whether any pattern matches the path ("src/a.py"): one of its names, or the
    // whole of it or of one of its folders' paths for a pattern with "/".
    bool matches(std::string_view path) const;

private:
    std::vector<std::string> patterns_;
};

// One pattern against one text, in at most text × pattern steps.
bool globMatches(std::string_view pattern, std::string_view text);
