#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/program.hpp"
#include "platform/spawn_posix.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t mostErrors = 64u << 10;

// The full path of the program in the first folder of PATH that has it. Empty and
// relative entries (the current folder) are passed over: a project's own file
// named like the program never stands in for it.
std::optional<std::string> findProgram(const std::string& program) {
    if (program.empty() || program.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        std::size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = std::string(folder) + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

void closeIf(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

bool onSearchPath(const std::string& program) { return findProgram(program).has_value(); }

ProgramRun runProgram(const ProgramRequest& request) {
    ProgramRun run;
    auto found = findProgram(request.program);
    if (!found) {
        run.notFound = true;
        return run;
    }
    int out[2], err[2], in[2];
    if (!openPipe(out)) {
        run.failure = "pipe: " + std::system_category().message(errno);
        return run;
    }
    if (!openPipe(err)) {
        run.failure = "pipe: " + std::system_category().message(errno);
        close(out[0]);
        close(out[1]);
        return run;
    }
    if (!openPipe(in)) {
        run.failure = "pipe: " + std::system_category().message(errno);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        return run;
    }
    std::vector<std::string> argv{*found};
    argv.insert(argv.end(), request.args.begin(), request.args.end());
    SpawnRequest spawn{argv, request.folder, out[1], true};
    spawn.errorFd = err[1];
    spawn.inputFd = in[0];
    Spawned child = spawnProgram(spawn);
    close(out[1]);
    close(err[1]);
    close(in[0]);
    int outFd = out[0], errFd = err[0], inFd = in[1];
    if (child.failure) {
        closeIf(outFd);
        closeIf(errFd);
        closeIf(inFd);
        run.failure = child.failure;
        return run;
    }
    for (int fd : {outFd, errFd, inFd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    if (request.input.empty()) closeIf(inFd);

    const auto deadline = Clock::now() + request.limit;
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            run.failure = "ended after " + std::to_string(request.limit.count() / 1000) + " s";
            break;
        }
        pollfd watch[3];
        nfds_t count = 0;
        for (int fd : {outFd, errFd}) if (fd >= 0) watch[count++] = {fd, POLLIN, 0};
        if (inFd >= 0) watch[count++] = {inFd, POLLOUT, 0};
        int ready = poll(watch, count, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            run.failure = "poll: " + std::system_category().message(errno);
            break;
        }
        if (inFd >= 0) {
            ssize_t put = write(inFd, request.input.data() + written, request.input.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size()) closeIf(inFd);
        }
        for (int* fd : {&outFd, &errFd}) {
            if (*fd < 0) continue;
            ssize_t got = read(*fd, buffer, sizeof buffer);
            if (got > 0) {
                std::string& to = fd == &outFd ? run.output : run.errors;
                const std::size_t most = fd == &outFd ? request.mostOutput : mostErrors;
                if (to.size() + static_cast<std::size_t>(got) > most && fd == &outFd) {
                    run.failure = "output larger than " + std::to_string(most) + " bytes";
                    break;
                }
                to.append(buffer, std::min(static_cast<std::size_t>(got), most - std::min(most, to.size())));
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                closeIf(*fd);
            }
        }
        if (run.failure) break;
    }
    closeIf(outFd);
    closeIf(errFd);
    closeIf(inFd);
    // Whatever it left running in its group ends with it when it did not finish.
    if (run.failure) kill(-child.pid, SIGKILL);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!run.failure) {
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
        else run.failure = "ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    return run;
}

}  // namespace platform
