#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/pseudo_terminal.hpp"
#include "platform/spawn_posix.hpp"

namespace platform {
namespace {

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

class PosixTerminal : public PseudoTerminal {
public:
    PosixTerminal(int master, pid_t shell) : master_(master), shell_(shell) {}
    ~PosixTerminal() override { end(); }

    long read(char* into, std::size_t size, int timeoutMs) override {
        if (master_ < 0) return -1;
        pollfd watch{master_, POLLIN, 0};
        int ready = poll(&watch, 1, timeoutMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
        ssize_t got = ::read(master_, into, size);
        if (got > 0) return got;
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;  // EIO once the shell and everything on the terminal has gone
    }

    bool write(std::string_view bytes) override {
        while (!bytes.empty() && master_ >= 0) {
            ssize_t put = ::write(master_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno == EAGAIN) {
                pollfd watch{master_, POLLOUT, 0};
                if (poll(&watch, 1, 1000) <= 0) return false;
                continue;
            }
            if (put <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return bytes.empty();
    }

    void resize(int columns, int rows) override {
        if (master_ < 0) return;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    std::string end() override {
        if (shell_ > 0) {
            // The whole session: what the shell started ends with it.
            kill(-shell_, SIGHUP);
            kill(shell_, SIGHUP);
            int status = 0;
            pid_t done = 0;
            for (int i = 0; i < 20; ++i) {
                done = waitpid(shell_, &status, WNOHANG);
                if (done != 0) break;
                usleep(10000);
            }
            if (done == 0) {
                kill(-shell_, SIGKILL);
                while (waitpid(shell_, &status, 0) < 0 && errno == EINTR) {
                }
            }
            exit_ = describe(status);
            shell_ = -1;
        }
        if (master_ >= 0) close(master_);
        master_ = -1;
        return exit_;
    }

private:
    int master_;
    pid_t shell_;
    std::string exit_;
};

}  // namespace

std::unique_ptr<PseudoTerminal> startPseudoTerminal(const std::string& folder, int columns, int rows,
                                                    std::string& failure) {
    const char* given = std::getenv("SHELL");
    std::string shell = given && *given == '/' && access(given, X_OK) == 0 ? given : "/bin/sh";
    // The child's environment, made before the fork: the agent's secrets stay with it.
    std::vector<std::string> kept;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (isSecretSetting(text) || text.substr(0, 5) == "TERM=") continue;
        kept.emplace_back(text);
    }
    kept.emplace_back("TERM=xterm-256color");
    std::vector<char*> environment;
    for (auto& entry : kept) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string argv0 = shell;
    char* argv[] = {argv0.data(), nullptr};

    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        failure = "forkpty: " + std::system_category().message(errno);
        return nullptr;
    }
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        closeFrom(3, -1);
        for (int reset : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) signal(reset, SIG_DFL);
        execve(argv[0], argv, environment.data());
        _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return std::make_unique<PosixTerminal>(master, pid);
}

}  // namespace platform
