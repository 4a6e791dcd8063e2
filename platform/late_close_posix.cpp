#include "platform/late_close_posix.hpp"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

struct Closing {
    std::mutex mutex;
    std::condition_variable more;
    std::deque<int> fds;
    bool started = false;

    [[noreturn]] void run() {
        for (;;) {
            std::unique_lock lock(mutex);
            more.wait(lock, [this] { return !fds.empty(); });
            const int fd = fds.front();
            fds.pop_front();
            lock.unlock();
            close(fd);
        }
    }
};

}  // namespace

void closeLater(int fd) {
    // Never destroyed: its thread waits on it until the program ends.
    static Closing* const closing = new Closing;
    std::lock_guard lock(closing->mutex);
    if (!closing->started) {
        try {
            std::thread([] { closing->run(); }).detach();
            closing->started = true;
        } catch (const std::system_error&) {
            close(fd);  // no thread to spare: closed here, only later than it could have been
            return;
        }
    }
    closing->fds.push_back(fd);
    closing->more.notify_one();
}

}  // namespace platform
