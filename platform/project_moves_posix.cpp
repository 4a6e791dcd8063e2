#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/failure_text_posix.hpp"
#include "platform/folder_beneath_posix.hpp"
#include "platform/path_rules.hpp"
#include "platform/project_moves.hpp"

namespace platform {
namespace {

MoveResult failed(const char* operation, const std::string& path, int error) {
    Move outcome = error == EEXIST || error == ENOTEMPTY ? Move::NameTaken
                   : error == ENOENT                    ? Move::Missing
                   : error == EXDEV                     ? Move::Outside
                                                         : Move::Failed;
    if (error == EXDEV) return {outcome, operation + std::string(" ") + path + ": leads outside the project"};
    return {outcome, failureText(operation, path, error)};
}

// What failure texts name: the root and the entry joined as the routes join them.
std::string fullPath(const std::string& root, const std::string& relative) { return joinPath(root, relative); }

// Empties the folder open as folderFd, working through descriptors so that a link
// put in place of a folder meanwhile is removed, never followed. Returns 0 or an errno.
int emptyFolder(int folderFd) {
    // On success dir owns folderFd and closedir closes it; on failure the descriptor is still ours
    // to close, after errno is saved.
    DIR* dir = fdopendir(folderFd);
    if (!dir) {
        int error = errno;
        close(folderFd);
        return error;
    }
    int error = 0;
    while (error == 0) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since it was listed is already gone, which is what was
            // wanted.
            if (errno != ENOENT) error = errno;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            int inner = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                error = errno;
                break;
            }
            // The inner call closes this descriptor, so one stays open for each level of nesting.
            error = emptyFolder(inner);
            if (error == 0 && unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) error = errno;
        } else if (unlinkat(dirfd(dir), name, 0) != 0 && errno != ENOENT) {
            error = errno;
        }
    }
    closedir(dir);
    return error;
}

}  // namespace

MoveResult renameWithoutReplacing(const std::string& root, const std::string& from, const std::string& to) {
    const std::string fromPath = fullPath(root, from);
    const std::string toPath = fullPath(root, to);
    EntryPlace source = entryBeneath(root, from);
    if (source.folder < 0) return failed("rename", fromPath, source.error);
    EntryPlace target = entryBeneath(root, to);
    if (target.folder < 0) return failed("rename", toPath, target.error);
    const char* fromName = source.name.c_str();
    const char* toName = target.name.c_str();
    if (renameat2(source.folder, fromName, target.folder, toName, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return failed("rename", fromPath, errno);
        // A file system without the no-replace rename: a link to the new name fails when
        // the name is taken, then the old name goes. Folders cannot be linked.
        struct stat info;
        if (fstatat(source.folder, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0) return failed("rename", fromPath, errno);
        if (S_ISDIR(info.st_mode)) return failed("rename", fromPath, EINVAL);
        if (linkat(source.folder, fromName, target.folder, toName, 0) != 0) return failed("rename", toPath, errno);
        if (unlinkat(source.folder, fromName, 0) != 0) {
            int error = errno;
            unlinkat(target.folder, toName, 0);
            return failed("rename", fromPath, error);
        }
    }
    // Acknowledged only once both folders hold the change on disk.
    if (fsync(target.folder) != 0) return failed("rename", toPath, errno);
    if (fsync(source.folder) != 0) return failed("rename", fromPath, errno);
    return {Move::Done, {}};
}

MoveResult removeEntry(const std::string& root, const std::string& path) {
    const std::string full = fullPath(root, path);
    EntryPlace entry = entryBeneath(root, path);
    if (entry.folder < 0) return failed("remove", full, entry.error);
    const char* name = entry.name.c_str();
    struct stat info;
    if (fstatat(entry.folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return failed("remove", full, errno);
    if (!S_ISDIR(info.st_mode)) {
        if (unlinkat(entry.folder, name, 0) != 0) return failed("remove", full, errno);
    } else {
        int folder = openat(entry.folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) return failed("remove", full, errno);
        if (int error = emptyFolder(folder)) return {Move::Failed, failureText("remove", full, error)};
        if (unlinkat(entry.folder, name, AT_REMOVEDIR) != 0) return {Move::Failed, failureText("remove", full, errno)};
    }
    if (fsync(entry.folder) != 0) return failed("remove", full, errno);
    return {Move::Done, {}};
}

}  // namespace platform
