#pragma once
// Running git in the project root with a list of arguments (never a command line),
// with options that keep its output machine-readable and its own settings from
// running anything on a read: no pager, no colours, no file-system monitor, paths
// taken literally (a path is never a pattern).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "http/limits.hpp"
#include "platform/program.hpp"

struct GitResult {
    bool missing = false;                // no git on the search path
    std::optional<std::string> failure;  // did not start, or did not end in time
    int exitCode = -1;
    std::string output;
    std::string errors;
    bool ok() const { return !missing && !failure && exitCode == 0; }
    // git's own words when it refused, else what went wrong.
    std::string reason() const;
};

GitResult runGit(const std::string& root, std::vector<std::string> args,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(limits().gitTimeLimitMs.value));

// The path of an entry of the project as git is given it (relative to the root,
// "/" separators, "." for the root itself); nothing when its text or where it
// leads is outside the project: "..", a folder on the way that is a link.
std::optional<std::string> gitPathInProject(const std::string& root, const std::string& path);

// A branch name git accepts (`git check-ref-format --branch`) that cannot be read
// as an option; nothing otherwise.
bool isBranchName(const std::string& root, const std::string& name);
