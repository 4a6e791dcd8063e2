#pragma once
// Starting a child program on POSIX systems, shared by the browser launcher and
// the command runner. The child inherits no descriptor of the agent but the ones
// named here, so a program left running never holds the listening socket.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is looked up on the search path
    std::string folder;             // working folder; empty keeps the agent's
    int outputFd = -1;              // becomes stdout and stderr; -1 sends both to /dev/null
    bool ownProcessGroup = false;   // lead a new process group, so the whole tree can be ended
    int errorFd = -1;               // when set, becomes stderr instead of outputFd
    int inputFd = -1;               // when set, becomes stdin instead of /dev/null
};

struct Spawned {
    pid_t pid = -1;
    std::optional<std::string> failure;  // "chdir <folder>: ..." or "fork/exec <program>: ..."
};

Spawned spawnProgram(const SpawnRequest& request);

// An environment entry ("NAME=value") the agent keeps from the programs it starts.
bool isSecretSetting(std::string_view entry);

// A pipe whose two ends are closed on exec. Returns false with errno set.
bool openPipe(int fds[2]);

// Closes every descriptor from `first` upward except `keep` (async-signal-safe).
void closeFrom(int first, int keep);

}  // namespace platform
