/*
 * Spawns programs without a shell, in two ways. runChild blocks: it drains the child's output
 * through a pipe, counts the bytes and then checks the exit status. startChild returns at once
 * with a pid that the caller must later give to stopChild, or the ended child stays a zombie. Both
 * give the child /dev/null as its input, so it cannot wait on the terminal.
 */
#include "child_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// The result borrows the strings' own memory, so `texts` must outlive it unchanged. The closing
// null pointer is how the spawn calls find the end of the list.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
}

int reap(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::size_t runChild(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes as
    // descriptor 1 does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    auto args = pointers(argv);
    pid_t pid;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading starts, or read would never report the end of
    // the output.
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(error));
    }
    static thread_local std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    for (;;) {
        ssize_t got = read(fds[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    close(fds[0]);
    // Waiting comes after draining: a child that fills the pipe blocks until someone reads, so the
    // reverse order could hang.
    int status = reap(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return total;
}

int startChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = pointers(argv);
    auto env = pointers(environment);
    pid_t pid;
    // Unlike the posix_spawnp in runChild, this does not search PATH, so argv[0] must be a path to
    // the program.
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// `pid` must be a child not yet reaped; kill takes -1, the default in AgentRun, as every process
// it may signal.
void stopChild(int pid) {
    kill(pid, SIGKILL);
    reap(pid);
}
