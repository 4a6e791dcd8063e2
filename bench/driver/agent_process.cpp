/*
 * Spawns the agent, polls it over HTTP until one request succeeds, and reads memory figures from
 * /proc. The clock starts before the spawn, so process creation counts in the result. On success
 * the child is left running, and the caller must hand its pid to stopChild.
 */
#include "agent_process.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "child_probe.hpp"
#include "http_probe.hpp"

AgentRun startAgent(const std::string& binary, const std::string& root, int port) {
    using Clock = std::chrono::steady_clock;
    AgentRun run;
    auto start = Clock::now();
    run.pid = startChild({binary, root}, {"QUORVEN_NO_BROWSER=1"});
    // The first request goes out as soon as a connection is taken.
    HttpProbe probe(port, "GET", "/.well-known/agent-card.json");
    for (;;) {
        try {
            probe.once();
            break;
        } catch (const std::exception&) {
        }
        // Checked only after a failed attempt. The child is killed here because the caller never
        // learns its pid once this throws.
        if (Clock::now() - start > std::chrono::seconds(10)) {
            stopChild(run.pid);
            throw std::runtime_error("the agent did not answer within 10 s");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    run.firstAnswerMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return run;
}

long statusKb(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a field from matching a longer name; stol skips the padding and stops
        // before the unit, so "VmRSS:   1234 kB" gives 1234.
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}
