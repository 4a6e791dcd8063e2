#include "platform/browser.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/descriptor_io_posix.hpp"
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

std::optional<std::string> writePrivatePage(std::string_view page) {
    const char* given = std::getenv("TMPDIR");
    std::string folder = std::string(given && *given == '/' ? given : "/tmp") + "/vantrel-open-XXXXXX";
    // mkdtemp makes the folder 0700 under a name no one could have planted.
    if (!mkdtemp(folder.data())) return std::nullopt;
    const std::string path = folder + "/open.html";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = writeAll(fd, page);
    close(fd);
    if (!written) return std::nullopt;
    return "file://" + path;
}

}  // namespace platform
