#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/leftover_names.hpp"
#include "platform/leftovers.hpp"
#include "platform/process.hpp"

namespace platform {

namespace {

// A file shorter than the prologue fails on the byte count. An empty prologue matches nothing,
// since otherwise it would match every file.
bool startsWithPrologue(int fd) {
    const std::string_view prologue = scriptPrologue();
    std::vector<char> start(prologue.size());
    ssize_t got = pread(fd, start.data(), start.size(), 0);
    return !prologue.empty() && got == static_cast<ssize_t>(start.size()) &&
           std::string_view(start.data(), start.size()) == prologue;
}

}  // namespace

bool removeIfLeftover(const std::string& folder, const std::string& name) {
    const bool script = isScript(name);
    if (!script && !isSaveTemporary(name)) return false;
    const std::string path = folder + "/" + name;
    // Not blocking on a pipe, never through a link.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1 &&
        (!script || startsWithPrologue(fd)) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the same file under that name: nothing has taken its place since it was opened.
        struct stat now {};
        if (lstat(path.c_str(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
            removed = unlink(path.c_str()) == 0;
    }
    close(fd);
    return removed;
}

bool isAgentScript(const std::string& folder, const std::string& name) {
    if (!isScript(name)) return false;
    int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool script = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && startsWithPrologue(fd);
    close(fd);
    return script;
}

// Names are gathered first, so the folder is not changed while it is being read.
void removeLeftovers(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (isScript(name) || isSaveTemporary(name)) found.emplace_back(name);
    }
    closedir(dir);
    for (const auto& name : found) removeIfLeftover(folder, name);
}

// Shared locks let several marks cover one file. If opening or locking fails, handle_ stays -1 and
// the file is simply unmarked.
InUseMark::InUseMark(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    handle_ = fd;
}

InUseMark::~InUseMark() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

}  // namespace platform
