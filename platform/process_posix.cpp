#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/spawn_posix.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long output is still collected after the interpreter has ended: a program it
// left in the background may hold the pipe open for its whole life.
constexpr auto drainAfterExit = std::chrono::milliseconds(150);
constexpr int pollStepMs = 50;

// A descriptor that becomes readable when the child ends (Linux 5.3 and later),
// or -1 where the system has none and the wait falls back to short sleeps.
int openExitWatch(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        std::string name = strsignal(WTERMSIG(status));
        if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        return "signal: " + name;
    }
    return "exit status unknown";
}

}  // namespace

std::string_view scriptExtension() { return ".sh"; }

std::string_view scriptPrologue() { return ""; }

ScriptRun runScript(const std::string& folder, const std::string& scriptName,
                    const std::function<bool()>& cancelled, const OutputSink& sink) {
    ScriptRun run;
    int pipeFds[2];
    if (!openPipe(pipeFds)) {
        run.failure = "pipe: " + std::system_category().message(errno);
        return run;
    }
    Spawned child = spawnProgram({{"/bin/sh", scriptName}, folder, pipeFds[1], true});
    close(pipeFds[1]);
    if (child.failure) {
        close(pipeFds[0]);
        run.failure = child.failure;
        return run;
    }
    const int readFd = pipeFds[0];
    const int exitFd = openExitWatch(child.pid);
    fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);

    bool pipeOpen = true;
    bool exited = false;
    int status = 0;
    Clock::time_point stopReading{};
    int idleWaitMs = 1;
    char buffer[65536];

    for (;;) {
        if (!exited) {
            pid_t done = waitpid(child.pid, &status, WNOHANG);
            if (done == child.pid) {
                exited = true;
                stopReading = Clock::now() + drainAfterExit;
            }
        }
        if (exited && (!pipeOpen || Clock::now() >= stopReading)) break;
        if (cancelled && cancelled()) {
            kill(-child.pid, SIGKILL);
            if (!exited) {
                while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            run.cancelled = true;
            break;
        }
        if (pipeOpen) {
            pollfd watch{readFd, POLLIN, 0};
            int timeout = pollStepMs;
            if (exited) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopReading - Clock::now());
                timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), pollStepMs)));
            }
            int ready = poll(&watch, 1, timeout);
            if (ready > 0) {
                for (;;) {
                    ssize_t got = read(readFd, buffer, sizeof buffer);
                    if (got > 0) {
                        if (sink) sink(std::string_view(buffer, static_cast<std::size_t>(got)));
                        else run.output.append(buffer, static_cast<std::size_t>(got));
                        continue;
                    }
                    if (got == 0) pipeOpen = false;
                    else if (errno == EINTR) continue;
                    else if (errno != EAGAIN && errno != EWOULDBLOCK) pipeOpen = false;
                    break;
                }
            }
        } else if (exitFd >= 0) {
            // Output is closed (the interpreter closes it just before it ends): sleep until it has ended.
            pollfd watch{exitFd, POLLIN, 0};
            poll(&watch, 1, pollStepMs);
        } else {
            // Output is closed but the interpreter still runs: wait for it, a little longer each time.
            std::this_thread::sleep_for(std::chrono::milliseconds(idleWaitMs));
            idleWaitMs = std::min(idleWaitMs * 2, pollStepMs);
        }
    }
    close(readFd);
    if (exitFd >= 0) close(exitFd);
    if (!run.cancelled && exited) {
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) run.failure = describeStatus(status);
    }
    return run;
}

}  // namespace platform
