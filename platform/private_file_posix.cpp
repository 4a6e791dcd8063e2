#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/descriptor_io_posix.hpp"
#include "platform/failure_text_posix.hpp"
#include "platform/private_file.hpp"
#include "platform/random.hpp"

namespace platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

PrivateFileRead refusal(std::string problem) {
    PrivateFileRead read;
    read.problem = std::move(problem);
    return read;
}

std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Makes the folders of `folder` that are missing, each private to this account.
std::string makePrivateFolders(const std::string& folder) {
    if (folder.empty()) return "";
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? "" : folder + " is not a folder";
    if (errno != ENOENT) return failureText("stat", folder, errno);
    const auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        if (auto problem = makePrivateFolders(folder.substr(0, slash)); !problem.empty()) return problem;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failureText("mkdir", folder, errno);
    return "";
}

// Writes `fresh` to a private temporary file beside `path`, then links it to `path`:
// the name appears only with the whole contents, and a file made there meanwhile wins
// (unless `replace`: then it takes the name's place whatever is there).
std::string publish(const std::string& path, std::string_view fresh, bool& made, bool replace = false) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    if (auto problem = makePrivateFolders(folder); !problem.empty()) return problem;
    const std::string temporary = (folder.empty() ? "" : folder + "/") + ".vantrel-" + randomHex(8) + ".tmp";
    std::string problem;
    {
        Descriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) return failureText("create", temporary, errno);
        if (!writeAll(fd.get(), fresh) || fsync(fd.get()) != 0) problem = failureText("write", temporary, errno);
    }
    if (problem.empty() && replace) {
        if (rename(temporary.c_str(), path.c_str()) == 0) {
            made = true;
            return "";
        }
        problem = failureText("rename", path, errno);
    } else if (problem.empty()) {
        if (link(temporary.c_str(), path.c_str()) == 0) made = true;
        else if (errno != EEXIST) problem = failureText("link", path, errno);
    }
    unlink(temporary.c_str());
    return problem;
}

PrivateFileRead readPrivate(int fd, const std::string& path, std::size_t limit) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return refusal(failureText("stat", path, errno));
    if (!S_ISREG(info.st_mode)) return refusal(path + " is not a plain file");
    if (info.st_uid != geteuid())
        return refusal(path + " belongs to another account (uid " + std::to_string(info.st_uid) +
                       "); remove it so that a new one is made");
    if ((info.st_mode & 077) != 0)
        return refusal(path + " may be read or changed by other accounts (mode " + octal(info.st_mode) +
                       "); make it private with: chmod 600 " + path);
    if (static_cast<std::size_t>(info.st_size) > limit) return refusal(path + " is larger than a key");
    PrivateFileRead read;
    std::string contents;
    if (!readToEnd(fd, static_cast<std::size_t>(info.st_size), contents, limit)) return refusal(failureText("read", path, errno));
    read.contents = std::move(contents);
    return read;
}

}  // namespace

PrivateFileRead readOrCreatePrivateFile(const std::string& path, std::string_view fresh, std::size_t limit) {
    bool created = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // No link is followed, and a pipe put in its place cannot hold the open.
        Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() >= 0) {
            PrivateFileRead read = readPrivate(fd.get(), path, limit);
            read.created = created;
            return read;
        }
        if (errno == ELOOP) return refusal(path + " is a link; the key must be a file of its own");
        if (errno != ENOENT) return refusal(failureText("open", path, errno));
        if (auto problem = publish(path, fresh, created); !problem.empty()) return refusal(problem);
    }
    return refusal(path + " disappeared while it was being made");
}

std::string replacePrivateFile(const std::string& path, std::string_view contents) {
    bool made = false;
    return publish(path, contents, made, true);
}


std::optional<std::string> makePrivateFolder(const std::string& folder) {
    if (auto problem = makePrivateFolders(folder); !problem.empty()) return problem;
    return std::nullopt;
}

std::optional<std::string> writePrivateFile(const std::string& path, std::string_view bytes) {
    // Named as a save's temporary file (".<name>.vantrel-<hex>.tmp") and marked in use for as
    // long as it is written, so a kill mid-write leaves a leftover the next agent may sweep
    // (platform/leftovers.hpp), and no sweep ever takes one a live agent is writing.
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary;
    int fd = -1;
    for (;;) {
        temporary = folder + "." + name + ".vantrel-" + randomHex(8) + ".tmp";
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return failureText("create", temporary, errno);
        int locked;
        do {
            locked = flock(fd, LOCK_SH);
        } while (locked != 0 && errno == EINTR);
        // Still the file made: a sweep that found it unmarked in the moment before may have removed it.
        struct stat opened {}, named {};
        if (fstat(fd, &opened) == 0 && lstat(temporary.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            break;
        close(fd);
    }
    Descriptor held(fd);  // the mark lasts until the name is the file's own
    std::string problem;
    if (!writeAll(fd, bytes)) problem = failureText("write", temporary, errno);
    if (problem.empty() && rename(temporary.c_str(), path.c_str()) != 0) problem = failureText("rename", path, errno);
    if (problem.empty()) return std::nullopt;
    unlink(temporary.c_str());
    return problem;
}

std::optional<std::string> appendPrivateFile(const std::string& path, std::string_view bytes) {
    Descriptor fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return failureText("open", path, errno);
    if (!writeAll(fd.get(), bytes)) return failureText("write", path, errno);
    return std::nullopt;
}

std::optional<std::string> readPrivateFile(const std::string& path, std::size_t limit, std::string& out, bool& missing) {
    missing = false;
    out.clear();
    Descriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            missing = true;
            return std::nullopt;
        }
        return failureText("open", path, errno);
    }
    PrivateFileRead read = readPrivate(fd.get(), path, limit);
    if (!read.contents) return read.problem;
    out = std::move(*read.contents);
    return std::nullopt;
}

void removePrivateFile(const std::string& path) { unlink(path.c_str()); }

}  // namespace platform
