#pragma once
// A small secret file that only this account may read, shared by programs that may
// start in any order: the first one to need it makes it, the others read it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct PrivateFileRead {
    std::optional<std::string> contents;  // nothing: `problem` says why
    std::string problem;
    bool created = false;  // this call made the file
};

// Reads the file at `path` (at most `limit` bytes). When nothing has the name, makes it
// first holding `fresh`: its missing folders private to this account, the file readable
// by this account only, published whole so that a reader never sees it half written,
// and never over a file another program made meanwhile. A link, a file of another
// account, or one that other accounts may read or change is refused, saying so.
PrivateFileRead readOrCreatePrivateFile(const std::string& path, std::string_view fresh, std::size_t limit);

// Puts `contents` at `path` in place of what is there (a link there is replaced, never
// followed), made and published the same way; empty when done, else why not.
std::string replacePrivateFile(const std::string& path, std::string_view contents);

// The same privacy for a store of many files (the checkpoint journal): folders made
// readable by this account only (0700), files made 0600; each gives why it failed.
std::optional<std::string> makePrivateFolder(const std::string& folder);
// Replaces the file whole: a temporary file beside it, renamed over it.
std::optional<std::string> writePrivateFile(const std::string& path, std::string_view bytes);
// Adds to the end of the file, making it first when it is missing; a link is refused.
std::optional<std::string> appendPrivateFile(const std::string& path, std::string_view bytes);
// Reads a whole private file of at most `limit` bytes; nothing at the name gives "" and true in `missing`.
std::optional<std::string> readPrivateFile(const std::string& path, std::size_t limit, std::string& out, bool& missing);
void removePrivateFile(const std::string& path);

}  // namespace platform
