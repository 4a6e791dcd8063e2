#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/descriptor_io_posix.hpp"
#include "platform/failure_text_posix.hpp"
#include "platform/folder_listing_posix.hpp"
#include "platform/late_close_posix.hpp"
#include "platform/leftovers.hpp"
#include "platform/random.hpp"

namespace platform {
namespace {

// The system reads a name up to its first NUL byte: "a.txt\0.png" would name a.txt.
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Takes the in-use lock on a file just made (shared, as every holder's), then checks
// that its name still names it: a sweep that found it in the moment before, unlocked,
// may have removed it.
bool markedInUse(int fd, const std::string& path) {
    int locked;
    do {
        locked = flock(fd, LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    // Without locks on this file system no sweep can take it either (it must lock first).
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryName(const std::string& target) {
    // Hidden (leading dot) so a walk of the project never shows a write in progress, and
    // random so that no one else can plant the name first. Only the start of a long name
    // is kept: the temporary name must stay within the 255 bytes a name may have.
    return folderOf(target) + "/." + baseOf(target).substr(0, 200) + ".vantrel-" + randomHex(8) + ".tmp";
}

// Where the bytes of `path` really live: a link is followed to its target. A link
// whose target does not exist yet leads to where the target will be made, as a shell's
// "echo > link" does: replacing the link itself with a file would lose it.
std::string writeTarget(const std::string& path) {
    std::string current = path;
    // The system's own bound on links in a row; beyond it the open that follows says so.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat linkInfo;
        if (lstat(current.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) return current;
        char resolved[PATH_MAX];
        if (realpath(current.c_str(), resolved)) return resolved;
        char target[PATH_MAX];
        ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) return current;
        std::string next(target, static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
    return current;
}

// A hold on the file a save replaces, let go on another thread (see closeLater). Only
// the system's own reference to the file: no permission is needed for it, none is used.
class OldContents {
public:
    // Below this size freeing a file is quick: it is done in the rename, as it always was.
    static constexpr off_t worthHolding = 1 << 20;

    explicit OldContents(const std::string& path)
        : fd_(path.empty() ? -1 : ::open(path.c_str(), holdFlags | O_NOFOLLOW | O_CLOEXEC)) {}
    OldContents(const OldContents&) = delete;
    OldContents& operator=(const OldContents&) = delete;
    ~OldContents() {
        if (fd_ >= 0) closeLater(fd_);
    }

private:
#ifdef O_PATH
    static constexpr int holdFlags = O_PATH;
#else
    static constexpr int holdFlags = O_RDONLY | O_NONBLOCK;
#endif
    int fd_;
};

}  // namespace

Failure listFolder(const std::string& path, std::vector<DirEntry>& out, const ListingCalls& calls) {
    out.clear();
    if (hasNul(path)) return failureText("open", path, EINVAL);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failureText("open", path, errno);
    DIR* dir = fdopendir(fd);
    if (!dir) {
        int error = errno;
        close(fd);
        return failureText("open", path, error);
    }
    int listingError = 0;
    for (;;) {
        // readdir leaves errno alone at the end, so only a value set here, right before it, tells an error.
        errno = 0;
        const dirent* raw = calls.readEntry(dir);
        if (!raw) {
            listingError = errno;
            break;
        }
        const char* name = raw->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        DirEntry entry;
        entry.name = name;
        struct stat info;
        if (calls.entryInfo(fd, name, &info) == 0) {
            entry.infoOk = true;
            entry.size = static_cast<std::int64_t>(info.st_size);
            entry.isDir = S_ISDIR(info.st_mode);
            entry.isPlainFile = S_ISREG(info.st_mode);
            auto nanoseconds = [](const timespec& t) {
                return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
            };
            entry.stamp = std::max(nanoseconds(info.st_mtim), nanoseconds(info.st_ctim));
        } else if (errno == ENOENT) {
            // Gone since the listing named it (a save's temporary file renamed, say): it was never there.
            continue;
        }
        out.push_back(std::move(entry));
    }
    closedir(dir);
    if (listingError != 0) return failureText("readdirent", path, listingError);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return std::nullopt;
}

Failure listFolder(const std::string& path, std::vector<DirEntry>& out) { return listFolder(path, out, {}); }

bool isFolder(const std::string& path) {
    if (hasNul(path)) return false;
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isMissing(const std::string& path) {
    if (hasNul(path)) return false;
    struct stat info;
    return stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool namesLink(const std::string& path) {
    if (hasNul(path)) return false;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Failure readFileUpTo(const std::string& path, std::size_t limit, std::string& out) {
    if (hasNul(path)) return failureText("open", path, EINVAL);
    // Not blocking: a pipe put in a file's place gives what it has, never a wait for a writer.
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return failureText("open", path, errno);
    struct stat info;
    if (fstat(fd.get(), &info) != 0) return failureText("read", path, errno);
    if (S_ISDIR(info.st_mode)) return failureText("read", path, EISDIR);
    if (!readToEnd(fd.get(), info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0, out, limit)) {
        if (errno == EFBIG) return "read " + path + ": longer than " + std::to_string(limit) + " bytes";
        return failureText("read", path, errno);
    }
    return std::nullopt;
}

Failure readWholeFile(const std::string& path, std::string& out) {
    // What a file claims is a hint only: one that claims nothing (procfs) may never end.
    struct stat info;
    std::size_t claimed = !hasNul(path) && stat(path.c_str(), &info) == 0 && info.st_size > 0
                              ? static_cast<std::size_t>(info.st_size)
                              : 0;
    return readFileUpTo(path, claimed + wholeReadSlack, out);
}

struct FileReplacement::State {
    std::string path;  // as the caller named it, for failure texts
    std::string target;
    std::string temporary;
    int fd = -1;
    bool exists = false;
    struct stat existing{};
    bool inPlace = false;  // writing into a target that is not a plain file
    off_t written = 0;     // bytes appended so far
    off_t sentToDisk = 0;  // the first of them the system was not yet asked to write out

    // Asks the system to start writing out what was appended since the last call, once
    // there is a step's worth, without waiting: the disk then works while the rest of a
    // large save arrives, and the flush before the save is acknowledged finds little left.
    void startWriteBack() {
#ifdef SYNC_FILE_RANGE_WRITE
        constexpr off_t step = 1 << 20;
        if (inPlace || written - sentToDisk < step) return;
        // Only a head start: the flush at the commit is what counts, so a refusal is ignored.
        (void)sync_file_range(fd, sentToDisk, written - sentToDisk, SYNC_FILE_RANGE_WRITE);
        sentToDisk = written;
#endif
    }

    ~State() { drop(); }
    // Closes and removes the temporary file; the target is never touched.
    void drop() {
        if (fd >= 0) close(fd);
        fd = -1;
        if (!temporary.empty()) unlink(temporary.c_str());
        temporary.clear();
    }
    Failure dropWith(const char* operation, int error) {
        drop();
        return failureText(operation, path, error);
    }
};

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;

Failure FileReplacement::open(const std::string& path, InPlace inPlace) {
    state_ = std::make_unique<State>();
    State& state = *state_;
    state.path = path;
    if (hasNul(path)) return failureText("open", path, EINVAL);
    const std::string target = writeTarget(path);
    state.exists = stat(target.c_str(), &state.existing) == 0;
    if (state.exists) {
        const mode_t mode = state.existing.st_mode;
        if (S_ISDIR(mode)) return failureText("open", path, EISDIR);
        // Root may write anything, so read-only is decided from the bits, not from a failed open.
        if ((mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return failureText("open", path, EACCES);
        if (!S_ISREG(mode)) {
            // Devices, pipes and the like cannot be replaced; write into them as they are.
            if (inPlace == InPlace::Refused) return failureText("open", path, EINVAL);
            // Not blocking: a pipe that no one reads would hold the save for good.
            state.fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
            if (state.fd < 0 && errno == ENXIO && S_ISFIFO(mode))
                return "open " + path + ": a pipe that nothing reads from";
            if (state.fd < 0) return failureText("open", path, errno);
            // Once open, a reader that is slow is waited for, as any writer would.
            fcntl(state.fd, F_SETFL, fcntl(state.fd, F_GETFL) & ~O_NONBLOCK);
            state.inPlace = true;
            return std::nullopt;
        }
    }
    // A killed agent's temporary files in this folder go the first time it is saved into.
    removeLeftoversOnce(folderOf(target));
    std::string temporary;
    for (;;) {
        temporary = temporaryName(target);
        // Until it has its owner and bits, the new contents are for this account alone. A new
        // file gets a plain create's mode at once: its contents end up with those rights anyway.
        state.fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          state.exists ? 0600 : 0644);
        if (state.fd < 0) return failureText("open", path, errno);
        // In use while this process lives: no agent takes it for a leftover. One that
        // found it unmarked in the moment before may have removed it: then a new one.
        if (markedInUse(state.fd, temporary)) break;
        ::close(state.fd);
        state.fd = -1;
    }
    state.temporary = temporary;
    state.target = target;
    return std::nullopt;
}

Failure FileReplacement::append(std::string_view data) {
    State& state = *state_;
    if (state.fd < 0) return failureText("write", state.path, EBADF);
    if (!writeAll(state.fd, data)) return state.dropWith("write", errno);
    state.written += static_cast<off_t>(data.size());
    state.startWriteBack();
    return std::nullopt;
}

Failure FileReplacement::readBack(const std::function<bool(std::string_view)>& each) {
    State& state = *state_;
    if (state.fd < 0 || state.inPlace) return failureText("read", state.path, EBADF);
    if (!readBackFrom(state.fd, each)) return failureText("read", state.path, errno);
    return std::nullopt;
}

Failure FileReplacement::commit() {
    State& state = *state_;
    if (state.fd < 0) return failureText("write", state.path, EBADF);
    if (state.inPlace) {
        int fd = state.fd;
        state.fd = -1;
        if (close(fd) != 0) return failureText("write", state.path, errno);
        return std::nullopt;
    }
    if (state.exists) {
        // The replacement is a new file: give it the old one's owner where allowed, then its
        // bits (in this order, as a change of owner may clear the set-id bits).
        (void)!fchown(state.fd, state.existing.st_uid, state.existing.st_gid);
        if (fchmod(state.fd, state.existing.st_mode & 07777) != 0) return state.dropWith("chmod", errno);
    }
    // The new contents are on disk before the save is said to be done, and so is the
    // folder's new entry after the rename: a power loss cannot leave the file empty or old.
    if (fsync(state.fd) != 0) return state.dropWith("sync", errno);
    int fd = state.fd;
    state.fd = -1;
    if (close(fd) != 0) return state.dropWith("write", errno);
    // Large old contents are held while the rename drops their last name, so that freeing
    // them (tens of milliseconds for 100 MB) happens on another thread, not before the reply.
    const bool freedByRename = state.exists && state.existing.st_nlink == 1;
    const OldContents old(freedByRename && state.existing.st_size >= OldContents::worthHolding ? state.target : "");
    if (rename(state.temporary.c_str(), state.target.c_str()) != 0) return state.dropWith("rename", errno);
    state.temporary.clear();  // it is the target now
    Fd folder(::open(folderOf(state.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || fsync(folder.get()) != 0) return failureText("sync", folderOf(state.target), errno);
    return std::nullopt;
}

NewFile createNewFile(const std::string& path, std::string_view data) {
    NewFile made;
    if (hasNul(path)) {
        made.failure = failureText("open", path, EINVAL);
        return made;
    }
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (fd.get() < 0) {
        int error = errno;
        made.nameTaken = error == EEXIST;
        made.failure = failureText("open", path, error);
        return made;
    }
    // Marked in use before it holds anything, so an agent sweeping leftovers never takes
    // it; one that found it unmarked in the moment before may have removed it.
    if (!markedInUse(fd.get(), path)) {
        made.failure = "open " + path + ": removed as it was made; try again";
        return made;
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) {
        int error = errno;
        unlink(path.c_str());  // not yet known to anyone but this call
        made.failure = failureText("stat", path, error);
        return made;
    }
    made.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    if (!writeAll(fd.get(), data)) {
        int error = errno;
        removeCreatedFile(path, made.identity);
        made.failure = failureText("write", path, error);
        return made;
    }
    made.inUse = std::make_shared<InUseMark>(InUseMark::Held{fd.release()});
    made.created = true;
    return made;
}

bool removeCreatedFile(const std::string& path, const FileIdentity& identity) {
    struct stat info;
    if (hasNul(path) || lstat(path.c_str(), &info) != 0) return false;
    if (static_cast<std::uint64_t>(info.st_dev) != identity.volume ||
        static_cast<std::uint64_t>(info.st_ino) != identity.index)
        return false;
    return unlink(path.c_str()) == 0;
}

namespace {

// Makes path and its missing parents, naming in `made` each folder it made, parents first.
Failure makeFoldersNaming(const std::string& path, std::vector<std::string>& made) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return std::nullopt;
        return failureText("mkdir", path, ENOTDIR);
    }
    // Make the parent first, skipping trailing separators.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    std::size_t cut = end;
    while (cut > 0 && path[cut - 1] != '/') --cut;
    if (cut > 1) {
        std::size_t parentEnd = cut;
        while (parentEnd > 1 && path[parentEnd - 1] == '/') --parentEnd;
        if (auto failure = makeFoldersNaming(path.substr(0, parentEnd), made)) return failure;
    }
    if (mkdir(path.c_str(), 0755) != 0) {
        int error = errno;
        if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return std::nullopt;
        return failureText("mkdir", path, error);
    }
    made.push_back(path);
    return std::nullopt;
}

// Flushes the folder holding path, so that path's name in it survives a power loss.
bool flushParent(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    std::size_t slash = path.rfind('/', end - 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Fd folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.get() >= 0 && fsync(folder.get()) == 0;
}

}  // namespace

Failure makeFolders(const std::string& path) {
    if (hasNul(path)) return failureText("mkdir", path, EINVAL);
    std::vector<std::string> made;
    Failure failure = makeFoldersNaming(path, made);
    for (const auto& folder : made)
        if (!failure && !flushParent(folder)) failure = failureText("mkdir", folder, errno);
    // A failure leaves nothing this call made (only folders still empty are removed).
    if (failure)
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) rmdir(folder->c_str());
    return failure;
}

}  // namespace platform
