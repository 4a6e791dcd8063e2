/*
 * Turns rename and remove requests into POSIX calls and reports each result as an outcome with a
 * message. Renaming tries one atomic call first and falls back to link and unlink where that call
 * is not supported. Removal unlinks anything that is not a folder; a folder is opened, emptied
 * recursively through descriptors and then removed by its path. Both paths depend on errno being
 * taken before another call can overwrite it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/failure_text_posix.hpp"
#include "platform/project_moves.hpp"

namespace platform {
namespace {

MoveResult failed(const char* operation, const std::string& path, int error) {
    Move outcome = error == EEXIST || error == ENOTEMPTY ? Move::NameTaken
                   : error == ENOENT                    ? Move::Missing
                                                         : Move::Failed;
    return {outcome, failureText(operation, path, error)};
}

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

MoveResult renameWithoutReplacing(const std::string& from, const std::string& to) {
    // c_str() would end at the embedded null, and the call would act on a shorter, different path.
    if (from.find('\0') != std::string::npos) return failed("rename", from, EINVAL);
    if (to.find('\0') != std::string::npos) return failed("rename", to, EINVAL);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {Move::Done, {}};
    if (errno != EINVAL && errno != ENOSYS) return failed("rename", from, errno);
    // A file system without the no-replace rename: a link to the new name fails when
    // the name is taken, then the old name goes. Folders cannot be linked.
    struct stat info;
    if (lstat(from.c_str(), &info) != 0) return failed("rename", from, errno);
    if (S_ISDIR(info.st_mode)) return failed("rename", from, EINVAL);
    if (link(from.c_str(), to.c_str()) != 0) return failed("rename", to, errno);
    // If the old name cannot go, the new one is taken back so the entry does not keep two names;
    // errno is saved first because that unlink may change it.
    if (unlink(from.c_str()) != 0) {
        int error = errno;
        unlink(to.c_str());
        return failed("rename", from, error);
    }
    return {Move::Done, {}};
}

MoveResult removeEntry(const std::string& path) {
    if (path.find('\0') != std::string::npos) return failed("remove", path, EINVAL);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return failed("remove", path, errno);
    if (!S_ISDIR(info.st_mode)) {
        if (unlink(path.c_str()) != 0) return failed("remove", path, errno);
        return {Move::Done, {}};
    }
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return failed("remove", path, errno);
    // Failed is set directly here: through failed(), an ENOTEMPTY from a folder that gained an
    // entry meanwhile would be reported as NameTaken.
    if (int error = emptyFolder(folder)) return {Move::Failed, failureText("remove", path, error)};
    if (rmdir(path.c_str()) != 0) return {Move::Failed, failureText("remove", path, errno)};
    return {Move::Done, {}};
}

}  // namespace platform
