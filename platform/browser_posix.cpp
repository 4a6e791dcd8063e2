#include "platform/browser.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/spawn_posix.hpp"

namespace platform {

bool startBrowser(const std::string& url) {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    Spawned child = spawnProgram({{opener, url}, "", -1, false});
    if (child.failure) return false;
    // Reap the opener whenever it ends so it does not linger as a zombie.
    std::thread([pid = child.pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform
