#include "platform/folder_beneath_posix.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

// Name by name, never through a link: for kernels without openat2.
int walkFolderBeneath(int rootFd, const std::string& relative) {
    int folder = openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t at = 0; folder >= 0 && at < relative.size();) {
        std::size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(at, slash - at);
        at = slash + 1;
        if (name.empty()) continue;
        int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        struct stat info;
        if (next < 0 && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            error = EXDEV;
        close(folder);
        folder = next;
        if (folder < 0) errno = error;
    }
    return folder;
}

int openFolderBeneath(int rootFd, const std::string& relative) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* name = relative.empty() ? "." : relative.c_str();
    long fd;
    do {
        fd = syscall(SYS_openat2, rootFd, name, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0 || (errno != ENOSYS && errno != E2BIG && errno != EPERM)) return static_cast<int>(fd);
#endif
    return walkFolderBeneath(rootFd, relative);
}

EntryPlace::~EntryPlace() {
    if (folder >= 0) close(folder);
}

EntryPlace::EntryPlace(EntryPlace&& other) noexcept
    : folder(std::exchange(other.folder, -1)), error(other.error), name(std::move(other.name)) {}

EntryPlace entryBeneath(const std::string& root, const std::string& relative) {
    EntryPlace place;
    std::size_t slash = relative.rfind('/');
    place.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (root.find('\0') != std::string::npos || relative.find('\0') != std::string::npos || place.name.empty()) {
        place.error = EINVAL;
        return place;
    }
    // The root is the user's choice and may itself be a link; below it nothing leaves.
    int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        place.error = errno;
        return place;
    }
    place.folder = openFolderBeneath(rootFd, slash == std::string::npos ? std::string() : relative.substr(0, slash));
    place.error = place.folder < 0 ? errno : 0;
    close(rootFd);
    return place;
}

}  // namespace platform
