#pragma once
// Whole writes and reads from the start through a file descriptor, retried where a
// signal cut them short.
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>

namespace platform {

// False (errno set) when a write fails.
inline bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t put = write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Hands the file's bytes from its start to `each` while it returns true; false (errno
// set) when a read fails.
inline bool readBackFrom(int fd, const std::function<bool(std::string_view)>& each) {
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0 || !each(std::string_view(buffer, static_cast<std::size_t>(got)))) return true;
        offset += got;
    }
}

}  // namespace platform
