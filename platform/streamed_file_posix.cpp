#include "platform/streamed_file.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {
namespace {

// Below this a file is read whole: one write then carries headers and bytes together.
constexpr off_t streamFrom = 256 * 1024;
constexpr std::size_t sniffLength = 512;

class SendfileStream final : public StreamedFile {
public:
    SendfileStream(int fd, off_t size) : fd_(fd), size_(size) {}
    ~SendfileStream() override { close(fd_); }
    std::int64_t size() const override { return size_; }

    bool sendTo(boost::asio::ip::tcp::socket& socket) override {
        off_t offset = 0;
        while (offset < size_) {
            ssize_t sent = sendfile(socket.native_handle(), fd_, &offset, static_cast<std::size_t>(size_ - offset));
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
        }
        return true;
    }

private:
    int fd_;
    off_t size_;
};

}  // namespace

Failure readForReply(const std::string& path, std::string& bytes, std::unique_ptr<StreamedFile>& streamed) {
    streamed.reset();
    // A NUL byte would cut the name short here; the plain read refuses it.
    int fd = path.find('\0') == std::string::npos ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return readWholeFile(path, bytes);  // the same failure text as a plain read
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < streamFrom) {
        close(fd);
        return readWholeFile(path, bytes);
    }
    bytes.resize(sniffLength);
    ssize_t got;
    do {
        got = pread(fd, bytes.data(), sniffLength, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        int error = errno;
        close(fd);
        return "read " + path + ": " + std::system_category().message(error);
    }
    bytes.resize(static_cast<std::size_t>(got));
    streamed = std::make_unique<SendfileStream>(fd, info.st_size);
    return std::nullopt;
}

}  // namespace platform
