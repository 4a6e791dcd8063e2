#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_removal.hpp"
#include "platform/folder_beneath_posix.hpp"
#include "platform/path_rules.hpp"

namespace platform {

RemovalResult removePlainFile(const std::string& root, const std::string& path) {
    const std::string full = joinPath(root, path);
    auto failed = [&](int error) {
        if (error == EXDEV) return RemovalResult{Removal::Outside, "remove " + full + ": leads outside the project"};
        return RemovalResult{error == ENOENT ? Removal::Missing : Removal::Failed,
                             "remove " + full + ": " + std::system_category().message(error)};
    };
    EntryPlace entry = entryBeneath(root, path);
    if (entry.folder < 0) return failed(entry.error);
    struct stat info{};
    if (fstatat(entry.folder, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
    // A link is never removed for its target: undoing a save made through it must not lose the link.
    if (S_ISLNK(info.st_mode))
        return {Removal::NotAPlainFile, "remove " + full + ": a link, not a plain file; the link and its target are left as they are"};
    if (!S_ISREG(info.st_mode)) return {Removal::NotAPlainFile, "remove " + full + ": not a plain file"};
    if (unlinkat(entry.folder, entry.name.c_str(), 0) != 0) return failed(errno);
    if (fsync(entry.folder) != 0) return failed(errno);
    return {Removal::Removed, {}};
}

}  // namespace platform
