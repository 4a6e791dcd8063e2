#pragma once
// File-system operations on UTF-8 paths. Each failure comes back as the text
// "<operation> <path>: <system message>", ready to be sent to the client.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Failure = std::optional<std::string>;

struct DirEntry {
    std::string name;
    bool isDir = false;     // as the listing reports it: a link to a folder is not a folder
    bool infoOk = false;    // false when the entry's own information could not be read
    std::int64_t size = 0;  // from the entry's own information (links are not followed)
};

// Lists a folder's entries sorted by name in byte order.
Failure listFolder(const std::string& path, std::vector<DirEntry>& out);

// True when path names an existing folder (links followed).
bool isFolder(const std::string& path);

// Reads a whole file.
Failure readWholeFile(const std::string& path, std::string& out);

// Replaces a file's contents so that the old contents survive any failure:
// the bytes go to a temporary file beside the target, which is then renamed
// over it. Keeps an existing file's permission bits and writes through links.
Failure replaceFileContents(const std::string& path, std::string_view data);

// Plain create-or-truncate write (mode 0644), used for short-lived files.
Failure writeWholeFile(const std::string& path, std::string_view data);

// Creates a folder and its missing parents (mode 0755); an existing folder is fine.
Failure makeFolders(const std::string& path);

// Removes a file; failures are the caller's to ignore.
bool removeFile(const std::string& path);

}  // namespace platform
