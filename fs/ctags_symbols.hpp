#pragma once
// The symbols each file defines, as universal-ctags finds them: run as a program
// with an argument list (never a command line), on files named by the caller, with
// no options files and no links followed, under a time and an output bound.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// "function alpha", "class Beta": a top-level definition, its kind then its name.
using FileSymbols = std::vector<std::string>;

struct TagRun {
    bool missing = false;                // no ctags on the search path
    std::optional<std::string> failure;  // did not start, or was ended by a bound
    std::unordered_map<std::string, FileSymbols> symbols;  // by the path as given
};

// Whether a path may go to ctags at all: its file list is read a line at a time,
// with trailing blanks dropped, so a name with a line break or a trailing blank
// would name another file.
bool ctagsCanName(std::string_view path);

// Runs ctags in root on the paths (relative to it, "/" separators), each of which
// ctagsCanName accepts. Paths ctags finds nothing in have no entry.
TagRun runCtags(const std::string& root, const std::vector<std::string>& paths, std::chrono::milliseconds limit);

// Reads ctags' JSON lines output into `into`, keyed by path with the "./" it was
// given dropped. Linear; a line that does not parse, is too long or names something
// else than a top-level definition is skipped.
void readCtagsJson(std::string_view output, std::unordered_map<std::string, FileSymbols>& into);
