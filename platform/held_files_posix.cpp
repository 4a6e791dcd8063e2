#include "platform/held_files_posix.hpp"

#include <sys/resource.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/descriptor_io_posix.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// At most this many files are held at once; beyond it a file is read as before.
constexpr std::size_t heldLimit = 64;

bool sameStamp(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A file changed in the very tick of the clock the system stamps changes with could be
// changed again (its rights taken away) within that tick under the same stamp. Once
// that clock has moved past the file's stamp, any later change stamps it differently.
bool changeWouldShow(const timespec& changed) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return earlier(changed, now);
}

// Descriptors are given lowest first, so a descriptor's number tells about how many
// are in use: past half of what the process may have, files are not held, so that
// holding them never takes what connections and the requests' own work need.
bool descriptorsToSpare(int fd) {
    static const rlim_t allowed = [] {
        rlimit limit{};
        return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : rlim_t(0);
    }();
    return allowed == RLIM_INFINITY || static_cast<rlim_t>(fd) < allowed / 2;
}

class Held {
public:
    Held(int fd, const struct stat& info)
        : fd(fd), device_(info.st_dev), inode_(info.st_ino), changed_(info.st_ctim),
          until(Clock::now() + fileHoldTime) {}
    ~Held() { close(fd); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // Whether a look at the name now finds this file, with nothing about it changed
    // since it was opened but its bytes (a change of rights, owner or links restamps it).
    bool namedBy(const struct stat& now) const {
        return now.st_dev == device_ && now.st_ino == inode_ && sameStamp(now.st_ctim, changed_);
    }

    const int fd;

private:
    dev_t device_;
    ino_t inode_;
    timespec changed_;

public:
    const Clock::time_point until;
};

class HeldFiles {
public:
    std::shared_ptr<const Held> find(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        return found == files_.end() ? nullptr : found->second;
    }

    void drop(const std::string& path, const Held& held) {
        std::shared_ptr<const Held> gone;  // closed once the lock is let go
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        if (found == files_.end() || found->second.get() != &held) return;
        gone = std::move(found->second);
        files_.erase(found);
    }

    void hold(const std::string& path, std::shared_ptr<const Held> held) {
        std::shared_ptr<const Held> replaced;  // closed once the lock is let go
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { letGoInTime(); }).detach();
                started_ = true;
            } catch (const std::system_error&) {
                return;  // nothing would let go of it: not held
            }
        }
        auto found = files_.find(path);
        if (found != files_.end()) {
            replaced = std::exchange(found->second, std::move(held));
        } else {
            if (files_.size() >= heldLimit) return;
            files_.emplace(path, std::move(held));
        }
        letGo_.notify_one();
    }

private:
    // Closes each file once its time is up, whether or not it was read again.
    [[noreturn]] void letGoInTime() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (files_.empty()) {
                letGo_.wait(lock);
                continue;
            }
            auto next = Clock::time_point::max();
            for (const auto& [path, held] : files_) next = std::min(next, held->until);
            if (Clock::now() < next) {
                letGo_.wait_until(lock, next);
                continue;
            }
            std::vector<std::shared_ptr<const Held>> gone;
            const auto now = Clock::now();
            for (auto it = files_.begin(); it != files_.end();) {
                if (it->second->until <= now) {
                    gone.push_back(std::move(it->second));
                    it = files_.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            gone.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable letGo_;
    std::unordered_map<std::string, std::shared_ptr<const Held>> files_;
    bool started_ = false;
};

// Never destroyed: its thread uses it until the program ends.
HeldFiles& heldFiles() {
    static HeldFiles* const files = new HeldFiles;
    return *files;
}

}  // namespace

namespace {

// The name is looked up afresh, as an open would: a link that leads elsewhere now,
// a file replaced, removed, grown past the limit or changed in its rights is opened
// again (or fails) as if it had never been held.
bool stillNamed(const Held& held, const std::string& path, std::size_t sizeLimit, struct stat& now) {
    return Clock::now() < held.until && stat(path.c_str(), &now) == 0 && held.namedBy(now) && S_ISREG(now.st_mode) &&
           static_cast<std::uint64_t>(now.st_size) < sizeLimit;
}

}  // namespace

bool readHeldFile(const std::string& path, std::size_t sizeLimit, std::string& bytes) {
    auto held = heldFiles().find(path);
    if (!held) return false;
    struct stat now;
    if (stillNamed(*held, path, sizeLimit, now) &&
        readToEndFromStart(held->fd, static_cast<std::size_t>(now.st_size), bytes, sizeLimit))
        return true;
    heldFiles().drop(path, *held);
    return false;
}

bool readHeldFileNow(const std::string& path, std::size_t sizeLimit, std::string& bytes) {
    auto held = heldFiles().find(path);
    struct stat now;
    if (!held || !stillNamed(*held, path, sizeLimit, now)) return false;
    // RWF_NOWAIT: the bytes from the system's cache, or EAGAIN (EOPNOTSUPP where the file
    // system cannot tell) instead of a wait for the disk.
    return readToEndWith(
        [fd = held->fd](char* buffer, std::size_t size, off_t offset) {
            iovec piece{buffer, size};
            return preadv2(fd, &piece, 1, offset, RWF_NOWAIT);
        },
        static_cast<std::size_t>(now.st_size), bytes, sizeLimit);
}

void holdFile(const std::string& path, int fd, const struct stat& info) {
    std::shared_ptr<const Held> held;
    try {
        held = std::make_shared<const Held>(fd, info);
    } catch (...) {
        close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode) || !changeWouldShow(info.st_ctim) || !descriptorsToSpare(fd)) return;
    try {
        heldFiles().hold(path, std::move(held));
    } catch (...) {
        // Out of memory for the entry: the file is only not held.
    }
}

}  // namespace platform
