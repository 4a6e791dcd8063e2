#pragma once
// Small files just read stay open for a moment, so that reading one again (a page's
// modules, a client that polls, many clients at once) costs a look at its name and one
// read instead of an open, a look at the descriptor, a read and a close. Every use
// checks that the name still leads to the very file held, its rights unchanged since
// it was opened, and reads it afresh: the bytes and the failures are those a new open
// would give. A file is let go at most a second after it was opened, used or not, so
// a hold never keeps a removed file's space or a drive from being unmounted for long.
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace platform {

// The bytes of the plain file held under `path`, read now, when that name still leads
// to it, it is unchanged in its rights and smaller than `sizeLimit`; false otherwise
// (the caller opens it as usual, which gives the answer).
bool readHeldFile(const std::string& path, std::size_t sizeLimit, std::string& bytes);

// The same, only when nothing in it waits for the disk (its name was looked at within
// the second, its bytes are in the system's cache): false otherwise, the file still held.
bool readHeldFileNow(const std::string& path, std::size_t sizeLimit, std::string& bytes);

// Keeps `fd`, open for reading on the plain file `path` (whose details, taken through
// it, are `info`), for later reads; closes it when it cannot be held.
void holdFile(const std::string& path, int fd, const struct stat& info);

// How long a file is held after it was opened.
inline constexpr std::chrono::milliseconds fileHoldTime{1000};

}  // namespace platform
