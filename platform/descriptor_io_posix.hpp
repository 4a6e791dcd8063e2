#pragma once
// Whole writes and reads from the start through a file descriptor, retried where a
// signal cut them short.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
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

// Reads from the descriptor's position to the end; `sizeHint` (the size the file claims,
// 0 when unknown) sets the first allocation. False (errno set) when a read fails.
// Reads to the end with `readAt(buffer, size, offset)`, a read or a pread.
// More than `limit` bytes fail with EFBIG: a file may claim any size (procfs claims 0
// and some of its files never end).
template <class ReadAt>
bool readToEndWith(ReadAt readAt, std::size_t sizeHint, std::string& out, std::size_t limit) {
    // The size is a hint: some files (procfs) report 0 and still hold bytes.
    out.clear();
    out.resize(sizeHint > 0 ? sizeHint + 1 : 4096);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) {
                out.clear();
                errno = EFBIG;
                return false;
            }
            // A little past the limit, in whole pages: some files (pagemap) take reads
            // only in multiples of their record.
            out.resize(std::min(out.size() * 2, limit + 4096));
        }
        ssize_t got = readAt(out.data() + used, out.size() - used, static_cast<off_t>(used));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        // One byte more than the claimed size was asked for: a read that stops at that
        // size is at the end, and asking again would only be told so (a read saved on
        // every small file served).
        if (sizeHint > 0 && used == sizeHint && used < out.size()) break;
    }
    if (used > limit) {
        out.clear();
        errno = EFBIG;
        return false;
    }
    out.resize(used);
    return true;
}

// From the descriptor's position to the end; false (errno set) when a read fails.
inline bool readToEnd(int fd, std::size_t sizeHint, std::string& out, std::size_t limit) {
    return readToEndWith([fd](char* buffer, std::size_t size, off_t) { return read(fd, buffer, size); }, sizeHint,
                         out, limit);
}

// From the file's start, leaving the descriptor's position alone (several threads may use it).
inline bool readToEndFromStart(int fd, std::size_t sizeHint, std::string& out, std::size_t limit) {
    return readToEndWith(
        [fd](char* buffer, std::size_t size, off_t offset) { return pread(fd, buffer, size, offset); }, sizeHint,
        out, limit);
}

}  // namespace platform
