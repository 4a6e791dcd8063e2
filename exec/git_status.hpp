#pragma once
// Reading `git status --porcelain=v2 -z --branch`: the branch headers and one entry
// per changed path. Linear in the text; a record it does not know is skipped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GitStatusEntry {
    std::string path;       // relative to the repository's top, as git writes it
    std::string origPath;   // a rename's or copy's source; empty otherwise
    char staged = '.';      // the index against HEAD: M A D R C T U or '.'
    char unstaged = '.';    // the work tree against the index
    bool untracked = false;
    bool conflicted = false;
};

struct GitStatus {
    std::string branch;     // empty when detached
    std::string commit;     // empty before the first commit
    std::string upstream;
    long long ahead = 0;
    long long behind = 0;
    std::vector<GitStatusEntry> entries;
};

GitStatus parseGitStatus(std::string_view text);

// The entries under `prefix` (a folder inside the repository, "" or ending in "/"),
// their paths made relative to it; the others dropped.
void keepUnderPrefix(GitStatus& status, std::string_view prefix);
