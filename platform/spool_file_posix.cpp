#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/descriptor_io_posix.hpp"
#include "platform/failure_text_posix.hpp"
#include "platform/random.hpp"
#include "platform/spool_file.hpp"

namespace platform {

struct SpoolFile::State {
    int fd = -1;
    std::string folder;
    ~State() {
        if (fd >= 0) close(fd);
    }
};

SpoolFile::SpoolFile() : state_(std::make_unique<State>()) {}
SpoolFile::~SpoolFile() = default;

Failure SpoolFile::open() {
    const char* given = std::getenv("TMPDIR");
    state_->folder = given && *given == '/' ? given : "/tmp";
    const std::string& folder = state_->folder;
    // A file with no name at all: no one else can open it, and nothing is left behind.
    state_->fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (state_->fd >= 0) return std::nullopt;
    // File systems without unnamed files: a random name made exclusively, removed at once.
    const std::string name = folder + "/.vantrel-spool-" + randomHex(8) + ".tmp";
    state_->fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (state_->fd < 0) return failureText("open", name, errno);
    unlink(name.c_str());
    return std::nullopt;
}

Failure SpoolFile::append(std::string_view data) {
    if (state_->fd < 0 || !writeAll(state_->fd, data)) return failureText("write", state_->folder, errno);
    return std::nullopt;
}

Failure SpoolFile::readBack(const std::function<bool(std::string_view)>& each) {
    if (state_->fd < 0 || !readBackFrom(state_->fd, each)) return failureText("read", state_->folder, errno);
    return std::nullopt;
}

}  // namespace platform
