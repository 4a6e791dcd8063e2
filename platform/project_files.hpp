#pragma once
// The checkpoint journal's view of a project: its files' metadata in one pass, and
// one file read or written, always beneath the root by where the path leads: no link
// is followed, so a project holding a link to / or to ~/.ssh never sends a scan or a
// restore there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of a scan: a plain file or a link (folders are not listed; a link is
// listed, never followed). `path`: relative to the root, "/" between names.
struct ScannedFile {
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t modifiedNs = 0;
    std::uint64_t fileId = 0;  // the inode (0 where the listing does not give one)
    std::uint32_t mode = 0;    // permission and type bits (file attributes on Windows)
    bool link = false;
    bool operator==(const ScannedFile&) const = default;
};

struct ProjectScan {
    std::vector<ScannedFile> files;  // sorted by path
    std::vector<std::string> emptyFolders;  // folders with nothing in them, sorted
    std::optional<std::string> failure;
};

// Every file under root (or only under its folder `under`, a relative path), skipping
// every folder named `.git` (the repository's own store is git's to keep). Costs one
// look at each entry's metadata, no reads.
ProjectScan scanProject(const std::string& root, const std::string& under = "");

struct BeneathRead {
    bool missing = false;      // nothing has the name
    bool notPlain = false;     // a folder, a link or a device: not kept as contents
    bool folder = false;
    bool tooLarge = false;
    std::optional<std::string> failure;
    std::string bytes;
    ScannedFile info;          // of the file read, from the same open
};

// The file at root/relative, at most `limit` bytes (0: only its metadata, in `info`,
// with `tooLarge` set unless it is empty).
BeneathRead readBeneath(const std::string& root, const std::string& relative, std::size_t limit);

// Puts `bytes` in place of root/relative (making missing folders), by a temporary file
// beside it renamed over it, so the old contents survive a failure. A link of that name
// is replaced, never written through. `info` gets the new file's metadata.
std::optional<std::string> writeBeneath(const std::string& root, const std::string& relative, std::string_view bytes,
                                        ScannedFile* info = nullptr);

// Makes the folder root/relative and the missing ones above it, each beneath the one
// before (a link on the way fails it); one already there is fine.
std::optional<std::string> makeFolderBeneath(const std::string& root, const std::string& relative);

// Removes the folder root/relative when it is empty (a folder with anything in it stays,
// and says so); nothing there is fine.
std::optional<std::string> removeEmptyFolderBeneath(const std::string& root, const std::string& relative);

}  // namespace platform
