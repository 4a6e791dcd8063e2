// A command run that ends abnormally still ends its command: the interpreter is
// waited for and the output pipe closed, whatever the output's taker does.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/process.hpp"

namespace {

int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

std::string freshFolder() {
    char name[] = "/tmp/vantrel-run-XXXXXX";
    return mkdtemp(name);
}

void writeScript(const std::string& folder, const std::string& text) {
    std::ofstream(folder + "/run.sh") << text;
}

pid_t pidIn(const std::string& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Running (a zombie has ended; one whose parent was killed waits for init to reap it).
bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(") ");
    return close != std::string::npos && text[close + 2] != 'Z';
}

}  // namespace

TEST(ScriptRun, ATakerThatThrowsLeavesNoProcessOrDescriptor) {
    const std::string folder = freshFolder();
    // The first run opens what lasts for the process (the pipe to the keeper of command groups).
    writeScript(folder, "true\n");
    platform::runScript(folder, "run.sh", {});
    writeScript(folder, "echo $$ > shell.pid\necho first\nexec sleep 60\n");
    const int before = openDescriptors();
    auto throwing = [](std::string_view) { throw std::runtime_error("no room for the output"); };
    EXPECT_THROW(platform::runScript(folder, "run.sh", {}, throwing), std::runtime_error);
    EXPECT_EQ(openDescriptors(), before);
    const pid_t shell = pidIn(folder + "/shell.pid");
    ASSERT_GT(shell, 0);
    // Reaped already: it is no child of ours any more, not even a zombie.
    int status;
    EXPECT_EQ(waitpid(shell, &status, WNOHANG), -1);
    EXPECT_FALSE(alive(shell));
}

TEST(ScriptRun, TheLimitEndsTheTreeWhileTheTakerIsHeldUp) {
    const std::string folder = freshFolder();
    writeScript(folder, "echo $$ > shell.pid\nsleep 60 & echo $! > child.pid\necho go\nwait\n");
    const auto started = std::chrono::steady_clock::now();
    // The taker is held up far beyond the limit, as a write to a client that reads nothing is.
    auto heldUp = [&](std::string_view) {
        while (alive(pidIn(folder + "/child.pid")) &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
            usleep(20000);
    };
    platform::ScriptRun run = platform::runScript(folder, "run.sh", {}, heldUp, std::chrono::milliseconds(500));
    EXPECT_TRUE(run.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(alive(pidIn(folder + "/child.pid")));
}
