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
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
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

// Ends the commands that still run when the agent ends, however it ends (killed too):
// a small process of its own, started with the first command, reads a pipe that only
// the agent holds open for writing. It is told each command's process group as it
// starts and again before its leader is reaped (after that the number may be another
// group's); when the pipe closes, the agent is gone, and it kills the groups it still
// knows. A command's group that lives on after its leader ended (a program the command
// left in the background on purpose) is not the keeper's.
class GroupKeeper {
public:
    static GroupKeeper& instance() {
        static GroupKeeper keeper;
        return keeper;
    }
    void started(pid_t group) { tell(Op::Started, group); }
    void ended(pid_t group) { tell(Op::Ended, group); }

private:
    enum class Op : std::int32_t { Started = 1, Ended = 2 };
    struct Message {
        Op op;
        std::int32_t group;
    };
    static constexpr std::size_t mostGroups = 4096;

    GroupKeeper() {
        int fds[2];
        if (!openPipe(fds)) return;
        // Forked from a program with threads: the keeper only makes async-signal-safe calls.
        pid_t pid = fork();
        if (pid == 0) keep(fds[0]);
        close(fds[0]);
        if (pid < 0) {
            close(fds[1]);
            return;
        }
        writeFd_ = fds[1];
    }

    [[noreturn]] static void keep(int readFd) {
        int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
        }
        // Holds nothing of the agent's: no listening socket, no client, no file it writes.
        closeFrom(3, readFd);
        // The terminal's Ctrl+C reaches the agent; the keeper's work starts when the agent has gone.
        for (int ignored : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(ignored, SIG_IGN);
        static pid_t groups[mostGroups];
        std::size_t count = 0;
        for (;;) {
            Message message{};
            ssize_t got = read(readFd, &message, sizeof message);
            if (got < 0 && errno == EINTR) continue;
            if (got != static_cast<ssize_t>(sizeof message)) break;
            if (message.op == Op::Started && count < mostGroups) groups[count++] = message.group;
            if (message.op != Op::Ended) continue;
            for (std::size_t i = 0; i < count; ++i) {
                if (groups[i] != message.group) continue;
                groups[i] = groups[--count];
                break;
            }
        }
        for (std::size_t i = 0; i < count; ++i) kill(-groups[i], SIGKILL);
        _exit(0);
    }

    void tell(Op op, pid_t group) {
        if (writeFd_ < 0) return;
        Message message{op, static_cast<std::int32_t>(group)};
        std::lock_guard lock(mutex_);
        ssize_t put;
        do {
            put = write(writeFd_, &message, sizeof message);
        } while (put < 0 && errno == EINTR);
    }

    int writeFd_ = -1;
    std::mutex mutex_;
};

// The interpreter while it runs, with its process group. Whatever ends the run (its
// end, the caller's cancel, a time limit, an exception from the output's taker) the
// interpreter is reaped and the descriptors closed. The group is only signalled while
// its leader is unreaped: after that its number may already be someone else's.
class RunningGroup {
public:
    RunningGroup(pid_t leader, int output) : leader_(leader), output_(output), exitWatch_(openExitWatch(leader)) {
        GroupKeeper::instance().started(leader_);
    }
    RunningGroup(const RunningGroup&) = delete;
    RunningGroup& operator=(const RunningGroup&) = delete;

    ~RunningGroup() {
        stopTimer();
        if (!reaped_) {
            endGroup();
            waitForLeader(0);
        }
        close(output_);
        if (exitWatch_ >= 0) close(exitWatch_);
    }

    pid_t leader() const { return leader_; }
    int output() const { return output_; }
    int exitWatch() const { return exitWatch_; }
    bool reaped() const { return reaped_; }
    int status() const { return status_; }

    // Ends the whole group at `limit` from now, on a thread of its own, so the limit
    // holds even while the caller is held up (writing to a client that does not read).
    void limitTo(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        timer_ = std::thread([this, deadline] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
            if (!reaped_) {
                kill(-leader_, SIGKILL);
                timedOut_ = true;
            }
        });
    }
    bool timedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

    void endGroup() {
        std::lock_guard lock(mutex_);
        if (!reaped_) kill(-leader_, SIGKILL);
    }

    // Reaps the leader if it has ended (flags 0: waits for it). True once reaped.
    bool waitForLeader(int flags) {
        std::lock_guard lock(mutex_);
        if (reaped_) return true;
        if (flags & WNOHANG) {
            // Looked at without reaping, so the keeper can forget the group first.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == 0)
                return false;
        }
        GroupKeeper::instance().ended(leader_);
        for (;;) {
            pid_t done = waitpid(leader_, &status_, flags);
            if (done == leader_) return reaped_ = true;
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) return reaped_ = true;  // not ours to wait for any more: nothing is left to reap
            return false;
        }
    }

private:
    void stopTimer() {
        if (!timer_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        timer_.join();
    }

    const pid_t leader_;
    const int output_;
    const int exitWatch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread timer_;
    bool stopping_ = false;
    bool reaped_ = false;
    bool timedOut_ = false;
    int status_ = 0;
};

}  // namespace

std::string_view scriptExtension() { return ".sh"; }

// A comment line: it tells a killed agent's leftover script from a user's file of that name.
std::string_view scriptPrologue() { return "# vantrel command script (removed when the command ends)\n"; }

ScriptRun runScript(const std::string& folder, const std::string& scriptName,
                    const std::function<bool()>& cancelled, const OutputSink& sink,
                    std::chrono::milliseconds limit) {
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
    RunningGroup group(child.pid, pipeFds[0]);
    if (limit.count() > 0) group.limitTo(limit);
    const int readFd = group.output();
    fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);

    bool pipeOpen = true;
    Clock::time_point stopReading{};
    int idleWaitMs = 1;
    char buffer[65536];

    for (;;) {
        if (!group.reaped() && group.waitForLeader(WNOHANG)) stopReading = Clock::now() + drainAfterExit;
        if (group.reaped() && (!pipeOpen || Clock::now() >= stopReading)) break;
        if (cancelled && cancelled()) {
            group.endGroup();
            group.waitForLeader(0);
            run.cancelled = true;
            break;
        }
        if (pipeOpen) {
            pollfd watch{readFd, POLLIN, 0};
            int timeout = pollStepMs;
            if (group.reaped()) {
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
        } else if (group.exitWatch() >= 0) {
            // Output is closed (the interpreter closes it just before it ends): sleep until it has ended.
            pollfd watch{group.exitWatch(), POLLIN, 0};
            poll(&watch, 1, pollStepMs);
        } else {
            // Output is closed but the interpreter still runs: wait for it, a little longer each time.
            std::this_thread::sleep_for(std::chrono::milliseconds(idleWaitMs));
            idleWaitMs = std::min(idleWaitMs * 2, pollStepMs);
        }
    }
    run.timedOut = group.timedOut();
    if (!run.cancelled) {
        const int status = group.status();
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) run.failure = describeStatus(status);
    }
    return run;
}

}  // namespace platform
