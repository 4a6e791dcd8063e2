// bench_driver: the measuring half of bench/run.sh.
//   gen-tree ROOT KEPT                 make the tree benchmark's project
//   compare ROUNDS NAME=SPEC...        time probes interleaved; SPEC is one of
//                                        GET|port|target
//                                        POST|port|target|body-file
//                                        RUN|program|arg|...[|&&|program|arg|...]
//                                          (programs after && run once the one before succeeded)
//   startup RUNS BINARY ROOT           spawn-to-first-answer and idle memory
//   memory BINARY ROOT TARGET [BODY]   idle memory, then peak memory while TARGET is answered
//                                        (a POST of the file BODY when it is given)
// Results are printed as "name value..." lines for the script to read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "agent_process.hpp"
#include "child_probe.hpp"
#include "http_probe.hpp"
#include "side_by_side.hpp"
#include "tree_maker.hpp"

namespace {

constexpr int agentPort = 8080;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Probe probeFrom(const std::string& argument) {
    auto equals = argument.find('=');
    if (equals == std::string::npos) throw std::runtime_error("probe without a name: " + argument);
    Probe probe;
    probe.name = argument.substr(0, equals);
    auto parts = split(argument.substr(equals + 1), '|');
    const std::string kind = parts.empty() ? "" : parts[0];
    if ((kind == "GET" && parts.size() == 3) || (kind == "POST" && parts.size() == 4)) {
        auto client = std::make_shared<HttpProbe>(std::stoi(parts[1]), kind, parts[2],
                                                  kind == "POST" ? fileText(parts[3]) : std::string());
        probe.run = [client] { return client->once(); };
    } else if (kind == "RUN" && parts.size() >= 2) {
        // One program after the other, as a shell's && would run them, with no shell started.
        std::vector<std::vector<std::string>> programs(1);
        for (auto part = parts.begin() + 1; part != parts.end(); ++part) {
            if (*part == "&&") programs.emplace_back();
            else programs.back().push_back(*part);
        }
        for (const auto& program : programs)
            if (program.empty()) throw std::runtime_error("bad probe: " + argument);
        probe.run = [programs] {
            std::size_t bytes = 0;
            for (const auto& program : programs) bytes += runChild(program);
            return bytes;
        };
    } else {
        throw std::runtime_error("bad probe: " + argument);
    }
    return probe;
}

int compare(int argc, char** argv) {
    std::size_t rounds = std::stoul(argv[2]);
    std::vector<Probe> probes;
    for (int i = 3; i < argc; ++i) probes.push_back(probeFrom(argv[i]));
    for (const auto& result : timeSideBySide(probes, rounds))
        std::printf("%s %.3f %.3f %zu %zu\n", result.name.c_str(), result.medianMs, result.minMs, result.runs,
                    result.bytes);
    return 0;
}

int startup(char** argv) {
    const std::size_t runs = std::stoul(argv[2]);
    std::vector<double> times, idle;
    for (std::size_t i = 0; i < runs; ++i) {
        AgentRun run = startAgent(argv[3], argv[4], agentPort);
        times.push_back(run.firstAnswerMs);
        idle.push_back(static_cast<double>(statusKb(run.pid, "VmRSS")));
        stopChild(run.pid);
    }
    std::printf("startup_ms %.3f %.3f %zu\n", median(times), *std::min_element(times.begin(), times.end()), runs);
    std::printf("first_answer_rss_kb %.0f\n", median(idle));
    return 0;
}

int memory(int argc, char** argv) {
    AgentRun run = startAgent(argv[2], argv[3], agentPort);
    // Let the start-up settle (the first connection's thread ends) before calling it idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long idleKb = statusKb(run.pid, "VmRSS");
    // For a body sent, the peak counts from here: what start-up touched is not the request's.
    if (argc == 6) std::ofstream("/proc/" + std::to_string(run.pid) + "/clear_refs") << "5";
    std::size_t bytes = 0;
    {
        HttpProbe probe(agentPort, argc == 6 ? "POST" : "GET", argv[4], argc == 6 ? fileText(argv[5]) : "");
        bytes = probe.once();
    }
    long peakKb = statusKb(run.pid, "VmHWM");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long afterKb = statusKb(run.pid, "VmRSS");
    stopChild(run.pid);
    std::printf("memory %ld %ld %zu %ld\n", idleKb, peakKb, bytes, afterKb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "gen-tree" && argc == 4) {
            std::size_t skipped = makeProject(argv[2], std::stoul(argv[3]));
            std::printf("made %s entries shown and %zu skipped\n", argv[3], skipped);
            return 0;
        }
        if (command == "compare" && argc >= 4) return compare(argc, argv);
        if (command == "startup" && argc == 5) return startup(argv);
        if (command == "memory" && (argc == 5 || argc == 6)) return memory(argc, argv);
        std::cerr << "usage: bench_driver gen-tree|compare|startup|memory ... (see main.cpp)\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "bench_driver: " << error.what() << "\n";
        return 1;
    }
}
