#include "platform/streamed_file.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_io_posix.hpp"
#include "platform/failure_text_posix.hpp"
#include "platform/held_files_posix.hpp"
#include "platform/real_place.hpp"

namespace platform {
namespace {

// Below this a file is read whole: one write then carries headers and bytes together.
constexpr off_t streamFrom = 256 * 1024;
// A device or a pipe may never end (/dev/zero): beyond this it is refused.
constexpr std::size_t specialFileLimit = 16 << 20;

class Cork {
public:
    explicit Cork(int socket) : socket_(socket) { set(1); }
    ~Cork() { set(0); }
    Cork(const Cork&) = delete;
    Cork& operator=(const Cork&) = delete;

private:
    void set(int on) { setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }
    int socket_;
};

class SendfileStream final : public StreamedFile {
public:
    SendfileStream(int fd, off_t size) : fd_(fd), size_(size) {}
    ~SendfileStream() override { close(fd_); }
    std::int64_t size() const override { return size_; }

    SendState sendSome(boost::asio::ip::tcp::socket& socket) override {
        boost::system::error_code error;
        socket.native_non_blocking(true, error);
        if (error) return SendState::Failed;
        // Corked, the kernel sends only full segments while the file goes out (the
        // socket has no delay, so each piece the file gives would otherwise leave as
        // it comes); uncorking sends what is left.
        Cork cork(socket.native_handle());
        while (offset_ < size_) {
            ssize_t sent = sendfile(socket.native_handle(), fd_, &offset_, static_cast<std::size_t>(size_ - offset_));
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendState::Full;
            if (sent <= 0) return SendState::Failed;
        }
        return SendState::Done;
    }

private:
    int fd_;
    off_t size_;
    off_t offset_ = 0;
};

// Reads what a device or pipe gives now, up to the bound. The descriptor does not
// block: a pipe without a writer, or a terminal with nothing typed, gives nothing.
Failure readSpecialFile(int fd, const std::string& path, std::string& bytes) {
    bytes.clear();
    char chunk[64 * 1024];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        if (got < 0) return failureText("read", path, errno);
        if (got == 0) return std::nullopt;
        if (bytes.size() + static_cast<std::size_t>(got) > specialFileLimit) {
            bytes.clear();
            return "read " + path + ": not a regular file, and longer than " + std::to_string(specialFileLimit) +
                   " bytes";
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

// File systems whose files are the kernel's own: they claim size 0 and may never end.
bool kernelFileSystem(int fd) {
    struct statfs info;
    if (fstatfs(fd, &info) != 0) return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Where the file open as fd really is: the system's own record of what was opened,
// so nothing can change between the look and the read.
bool openedPlace(int fd, const struct stat& opened, std::string& place) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        struct stat named;
        // A file removed since is " (deleted)" there: it must still be the one named.
        if (stat(target.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            place = std::move(target);
            return true;
        }
        return false;
    }
    return false;
}

// A large regular file: its head read now, the rest sent from the descriptor, which the
// stream then owns.
Failure streamFromHead(int fd, const std::string& path, off_t size, std::size_t headLength, std::string& bytes,
                       std::unique_ptr<StreamedFile>& streamed) {
    bytes.resize(headLength);
    ssize_t got;
    do {
        got = pread(fd, bytes.data(), headLength, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        int error = errno;
        close(fd);
        return failureText("read", path, error);
    }
    bytes.resize(static_cast<std::size_t>(got));
    streamed = std::make_unique<SendfileStream>(fd, size);
    return std::nullopt;
}

}  // namespace

Failure readInsideForReply(const std::string& realRoot, const std::string& path, std::size_t headLength,
                           std::string& bytes, std::unique_ptr<StreamedFile>& streamed, std::string& place) {
    streamed.reset();
    bytes.clear();
    place.clear();
    if (path.find('\0') != std::string::npos) return failureText("open", path, EINVAL);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failureText("open", path, errno);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || kernelFileSystem(fd)) {
        close(fd);
        return "read " + path + ": not a regular file";
    }
    if (!openedPlace(fd, info, place) || !placeInside(realRoot, place)) {
        close(fd);
        return "read " + path + ": outside the project";
    }
    if (info.st_size < streamFrom) {
        const bool read = readToEnd(fd, static_cast<std::size_t>(info.st_size), bytes, specialFileLimit);
        const int error = errno;
        close(fd);
        if (!read) return failureText("read", path, error);
        return std::nullopt;
    }
    return streamFromHead(fd, path, info.st_size, headLength, bytes, streamed);
}

bool readSmallFileNow(const std::string& path, std::string& bytes) { return readHeldFileNow(path, streamFrom, bytes); }

Failure readForReply(const std::string& path, std::size_t headLength, std::string& bytes,
                     std::unique_ptr<StreamedFile>& streamed) {
    streamed.reset();
    if (readHeldFile(path, streamFrom, bytes)) return std::nullopt;
    // A NUL byte would cut the name short here; the plain read refuses it.
    // Not blocking, so that opening a pipe without a writer does not wait for one.
    int fd = path.find('\0') == std::string::npos ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) return readWholeFile(path, bytes);  // the same failure text as a plain read
    struct stat info;
    const bool known = fstat(fd, &info) == 0;
    if (known && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        Failure failure = readSpecialFile(fd, path, bytes);
        close(fd);
        return failure;
    }
    if (known && S_ISREG(info.st_mode) && info.st_size < streamFrom) {
        // Read through the descriptor already open: a small file costs one open, not two.
        // One that claims nothing (procfs) may never end: it is bounded as a device is.
        const bool read = readToEnd(fd, static_cast<std::size_t>(info.st_size), bytes, specialFileLimit);
        const int error = errno;
        if (!read) {
            close(fd);
            if (error == EFBIG)
                return "read " + path + ": longer than it claims, and than " + std::to_string(specialFileLimit) + " bytes";
            return failureText("read", path, error);
        }
        holdFile(path, fd, info);
        return std::nullopt;
    }
    if (!known || !S_ISREG(info.st_mode)) {
        close(fd);
        return readWholeFile(path, bytes);
    }
    return streamFromHead(fd, path, info.st_size, headLength, bytes, streamed);
}

}  // namespace platform
