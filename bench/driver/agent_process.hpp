#pragma once
// Starts the agent binary on a project folder and watches it from outside.
#include <string>

struct AgentRun {
    int pid = -1;
    double firstAnswerMs = 0;  // from the spawn to the end of the first reply
};

// Starts the agent and times it until it has answered its first request.
AgentRun startAgent(const std::string& binary, const std::string& root, int port);

// A field of /proc/<pid>/status in kilobytes (VmRSS, VmHWM).
long statusKb(int pid, const std::string& field);
