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

}  // namespace platform
