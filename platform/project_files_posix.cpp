#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/descriptor_io_posix.hpp"
#include "platform/failure_text_posix.hpp"
#include "platform/folder_beneath_posix.hpp"
#include "platform/project_files.hpp"
#include "platform/random.hpp"

namespace platform {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

ScannedFile infoOf(std::string path, const struct stat& st) {
    ScannedFile file;
    file.path = std::move(path);
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.modifiedNs = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                      static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    file.fileId = static_cast<std::uint64_t>(st.st_ino);
    file.mode = static_cast<std::uint32_t>(st.st_mode);
    file.link = S_ISLNK(st.st_mode);
    return file;
}

// A folder below the root by its relative path, no link on the way (the kernel's
// RESOLVE_NO_SYMLINKS where it has it, else name by name).
int openScanFolder(int rootFd, const std::string& relative) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = syscall(SYS_openat2, rootFd, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd >= 0 || (errno != ENOSYS && errno != E2BIG && errno != EPERM)) return static_cast<int>(fd);
#endif
    return walkFolderBeneath(rootFd, relative);
}

// The folders still to list, shared by the scanning threads.
class FolderQueue {
public:
    void push(std::string folder) {
        std::lock_guard lock(mutex_);
        folders_.push_back(std::move(folder));
        ready_.notify_one();
    }
    // The next folder, or nothing once every folder is listed.
    std::optional<std::string> next() {
        std::unique_lock lock(mutex_);
        if (busy_ > 0) --busy_;
        ready_.wait(lock, [&] { return !folders_.empty() || busy_ == 0; });
        if (folders_.empty()) {
            ready_.notify_all();
            return std::nullopt;
        }
        ++busy_;
        std::string folder = std::move(folders_.back());
        folders_.pop_back();
        return folder;
    }
    void start(unsigned workers) { busy_ = workers; }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::string> folders_;
    unsigned busy_ = 0;
};

void listFolder(int rootFd, const std::string& relative, FolderQueue& queue, std::vector<ScannedFile>& out,
                std::vector<std::string>& empty) {
    int fd = openScanFolder(rootFd, relative);
    if (fd < 0) return;  // gone meanwhile, or a link put in its place: nothing under it counts
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return;
    }
    const std::string prefix = relative.empty() ? "" : relative + "/";
    bool anything = false;
    while (dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        anything = true;
        if (entry->d_type == DT_DIR) {
            if (name != ".git") queue.push(prefix + entry->d_name);
            continue;
        }
        struct stat st;
        if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (name != ".git") queue.push(prefix + entry->d_name);
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            out.push_back(infoOf(prefix + entry->d_name, st));
        }
    }
    closedir(folder);
    if (!anything && !relative.empty()) empty.push_back(relative);
}

}  // namespace

ProjectScan scanProject(const std::string& root, const std::string& under) {
    ProjectScan scan;
    Fd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) {
        scan.failure = failureText("open", root, errno);
        return scan;
    }
    // Listing is mostly waiting on the system's calls: a few threads share the folders.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    FolderQueue queue;
    queue.start(workers);
    queue.push(under);
    std::vector<std::vector<ScannedFile>> found(workers);
    std::vector<std::vector<std::string>> empty(workers);
    const auto byPath = [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&, i] {
            while (auto folder = queue.next()) listFolder(rootFd.get(), *folder, queue, found[i], empty[i]);
            // Each thread sorts its own part; the parts are merged below.
            std::sort(found[i].begin(), found[i].end(), byPath);
        });
    for (auto& thread : threads) thread.join();
    while (found.size() > 1) {
        std::vector<std::vector<ScannedFile>> merged;
        for (std::size_t i = 0; i + 1 < found.size(); i += 2) {
            std::vector<ScannedFile> both;
            both.reserve(found[i].size() + found[i + 1].size());
            std::merge(std::make_move_iterator(found[i].begin()), std::make_move_iterator(found[i].end()),
                       std::make_move_iterator(found[i + 1].begin()), std::make_move_iterator(found[i + 1].end()),
                       std::back_inserter(both), byPath);
            merged.push_back(std::move(both));
        }
        if (found.size() % 2) merged.push_back(std::move(found.back()));
        found = std::move(merged);
    }
    scan.files = std::move(found.front());
    for (auto& part : empty) scan.emptyFolders.insert(scan.emptyFolders.end(), part.begin(), part.end());
    std::sort(scan.emptyFolders.begin(), scan.emptyFolders.end());
    return scan;
}

BeneathRead readBeneath(const std::string& root, const std::string& relative, std::size_t limit) {
    BeneathRead read;
    EntryPlace place = entryBeneath(root, relative);
    if (place.folder < 0) {
        if (place.error == ENOENT || place.error == ENOTDIR) read.missing = true;
        else if (place.error == EXDEV) read.notPlain = true;
        else read.failure = failureText("open", relative, place.error);
        return read;
    }
    struct stat st;
    if (fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) read.missing = true;
        else read.failure = failureText("stat", relative, errno);
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        read.notPlain = true;
        read.folder = S_ISDIR(st.st_mode);
        read.info = infoOf(relative, st);
        return read;
    }
    Fd fd(openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        if (errno == ENOENT) read.missing = true;
        else read.failure = failureText("open", relative, errno);
        return read;
    }
    read.info = infoOf(relative, st);
    if (!S_ISREG(st.st_mode)) {
        read.notPlain = true;
        return read;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        read.tooLarge = true;
        return read;
    }
    if (!readToEnd(fd.get(), static_cast<std::size_t>(st.st_size), read.bytes, limit)) {
        read.failure = failureText("read", relative, errno);
        read.bytes.clear();
    }
    return read;
}

std::optional<std::string> writeBeneath(const std::string& root, const std::string& relative, std::string_view bytes,
                                        ScannedFile* info) {
    std::optional<EntryPlace> found;
    found.emplace(entryBeneath(root, relative));
    if (found->folder < 0 && found->error == ENOENT) {
        // Make the missing folders one by one, each beneath the one before.
        Fd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (rootFd.get() < 0) return failureText("open", root, errno);
        std::size_t at = 0;
        for (std::size_t slash; (slash = relative.find('/', at)) != std::string::npos; at = slash + 1) {
            Fd parent(openScanFolder(rootFd.get(), relative.substr(0, at ? at - 1 : 0)));
            if (parent.get() < 0) return failureText("open", relative.substr(0, at), errno);
            const std::string name = relative.substr(at, slash - at);
            if (mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
                return failureText("mkdir", relative.substr(0, slash), errno);
        }
        found.reset();
        found.emplace(entryBeneath(root, relative));
    }
    EntryPlace& place = *found;
    if (place.folder < 0) {
        if (place.error == EXDEV) return "write " + relative + ": a link on the way leads out of the project";
        return failureText("open", relative, place.error);
    }
    mode_t mode = 0644;
    struct stat st;
    if (fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return "write " + relative + ": a folder has the name";
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    }
    const std::string temporary = "." + place.name + ".vantrel-" + randomHex(8) + ".tmp";
    Fd fd(openat(place.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return failureText("create", relative, errno);
    std::optional<std::string> failure;
    if (!writeAll(fd.get(), bytes)) failure = failureText("write", relative, errno);
    else if (fchmod(fd.get(), mode) != 0) failure = failureText("chmod", relative, errno);
    else if (renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0)
        failure = failureText("rename", relative, errno);
    if (failure) {
        unlinkat(place.folder, temporary.c_str(), 0);
        return failure;
    }
    if (info && fstat(fd.get(), &st) == 0) *info = infoOf(relative, st);
    return std::nullopt;
}

std::optional<std::string> makeFolderBeneath(const std::string& root, const std::string& relative) {
    Fd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) return failureText("open", root, errno);
    for (std::size_t at = 0; at <= relative.size();) {
        std::size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        Fd parent(openScanFolder(rootFd.get(), relative.substr(0, at ? at - 1 : 0)));
        if (parent.get() < 0) return failureText("open", relative.substr(0, at), errno);
        const std::string name = relative.substr(at, slash - at);
        if (mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            return failureText("mkdir", relative.substr(0, slash), errno);
        at = slash + 1;
    }
    // What has the name now must be a folder reached without a link.
    Fd made(openScanFolder(rootFd.get(), relative));
    if (made.get() < 0) return failureText("open", relative, errno);
    return std::nullopt;
}

std::optional<std::string> removeEmptyFolderBeneath(const std::string& root, const std::string& relative) {
    EntryPlace place = entryBeneath(root, relative);
    if (place.folder < 0) {
        if (place.error == ENOENT || place.error == ENOTDIR) return std::nullopt;
        return failureText("open", relative, place.error);
    }
    if (unlinkat(place.folder, place.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return failureText("rmdir", relative, errno);
    return std::nullopt;
}

}  // namespace platform
