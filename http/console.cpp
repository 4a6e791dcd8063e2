#include "http/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/environment.hpp"

namespace {
std::mutex consoleMutex;
}

void printLine(std::string_view text) {
    std::lock_guard lock(consoleMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void logLine(std::string_view message) {
    std::string line = platform::localTimeStamp();
    line += ' ';
    line += message;
    line += '\n';
    std::lock_guard lock(consoleMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
