#include "platform/spawn_posix.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

enum class Step : int { Chdir = 1, Exec = 2, Setup = 3 };

struct ChildReport {
    int step;
    int error;
};

[[noreturn]] void childFail(int reportFd, Step step) {
    ChildReport report{static_cast<int>(step), errno};
    ssize_t ignored = write(reportFd, &report, sizeof report);
    (void)ignored;
    _exit(127);
}

std::string systemMessage(int error) { return std::system_category().message(error); }

}  // namespace

bool isSecretSetting(std::string_view entry) {
    for (std::string_view name : {"QUORVEN_TOKEN=", "VANTREL_TOKEN=", "VANTREL_LLM_KEY="})
        if (entry.substr(0, name.size()) == name) return true;
    return false;
}

void closeFrom(int first, int keep) {
#ifdef SYS_close_range
    if (keep >= first) {
        if (keep > first) syscall(SYS_close_range, first, keep - 1, 0);
        if (syscall(SYS_close_range, keep + 1, ~0U, 0) == 0) return;
    } else if (syscall(SYS_close_range, first, ~0U, 0) == 0) {
        return;
    }
#endif
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) limit = 65536;
    for (int fd = first; fd < limit; ++fd)
        if (fd != keep) close(fd);
}

bool openPipe(int fds[2]) {
#ifdef __APPLE__
    // No pipe2 here: set close-on-exec right after (children are only started with all
    // descriptors above 2 closed anyway).
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#else
    return pipe2(fds, O_CLOEXEC) == 0;
#endif
}

Spawned spawnProgram(const SpawnRequest& request) {
    Spawned result;
    std::vector<char*> argv;
    for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The agent's own secret stays with the agent: another account cannot read it from
    // a command's environment (/proc/<pid>/environ of a process it can see, a log).
    // Nor does the model server's key, meant for the bridge, whose `env` output would
    // go to the model.
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!isSecretSetting(*entry)) environment.push_back(*entry);
    environment.push_back(nullptr);

    int report[2];
    if (!openPipe(report)) {
        result.failure = "fork/exec " + request.argv[0] + ": " + systemMessage(errno);
        return result;
    }
#ifdef __APPLE__
    pid_t pid = fork();
#else
    // The child only sets up descriptors and calls exec, so it may borrow the agent's
    // memory until then: no page tables are copied, which fork pays for on every run.
    pid_t pid = vfork();
#endif
    if (pid < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        result.failure = "fork/exec " + request.argv[0] + ": " + systemMessage(error);
        return result;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec, and nothing written to memory the
        // agent reads afterwards.
        if (request.ownProcessGroup) setpgid(0, 0);
        int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0) childFail(report[1], Step::Setup);
        int out = request.outputFd >= 0 ? request.outputFd : devNull;
        int in = request.inputFd >= 0 ? request.inputFd : devNull;
        int err = request.errorFd >= 0 ? request.errorFd : out;
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) childFail(report[1], Step::Setup);
        closeFrom(3, report[1]);
        if (!request.folder.empty() && chdir(request.folder.c_str()) != 0) childFail(report[1], Step::Chdir);
#ifdef __APPLE__
        environ = environment.data();  // a forked copy here: the agent's own list is untouched
        execvp(argv[0], argv.data());
#else
        execvpe(argv[0], argv.data(), environment.data());
#endif
        childFail(report[1], Step::Exec);
    }
    close(report[1]);
    ChildReport childReport{};
    ssize_t got;
    do {
        got = read(report[0], &childReport, sizeof childReport);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childReport)) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (childReport.step == static_cast<int>(Step::Chdir))
            result.failure = "chdir " + request.folder + ": " + systemMessage(childReport.error);
        else
            result.failure = "fork/exec " + request.argv[0] + ": " + systemMessage(childReport.error);
        return result;
    }
    result.pid = pid;
    return result;
}

}  // namespace platform
