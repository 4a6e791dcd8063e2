#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_removal.hpp"

namespace platform {

RemovalResult removePlainFile(const std::string& path) {
    auto failed = [&](Removal outcome, int error) {
        return RemovalResult{outcome, "remove " + path + ": " + std::system_category().message(error)};
    };
    if (path.find('\0') != std::string::npos) return failed(Removal::Failed, EINVAL);
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return failed(errno == ENOENT ? Removal::Missing : Removal::Failed, errno);
    // A link is never removed for its target: undoing a save made through it must not lose the link.
    if (S_ISLNK(info.st_mode))
        return {Removal::NotAPlainFile, "remove " + path + ": a link, not a plain file; the link and its target are left as they are"};
    if (!S_ISREG(info.st_mode)) return {Removal::NotAPlainFile, "remove " + path + ": not a plain file"};
    if (unlink(path.c_str()) != 0) return failed(errno == ENOENT ? Removal::Missing : Removal::Failed, errno);
    return {Removal::Removed, {}};
}

}  // namespace platform
