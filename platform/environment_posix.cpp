/*
 * Answers questions about the process's surroundings from the C library and POSIX calls; the
 * folder lookups build on environmentValue, which keeps "set but empty" apart from "unset" and
 * leaves that choice to its callers.
 */
#include "platform/environment.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace platform {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> homeFolder() {
    auto home = environmentValue("HOME");
    if (!home || home->empty()) return std::nullopt;
    return home;
}

std::optional<std::string> userSettingsFolder() {
    auto chosen = environmentValue("XDG_CONFIG_HOME");
    // A relative value is passed over: "conf" with HOME at /home/u gives /home/u/.config.
    if (chosen && chosen->starts_with('/')) return chosen;
    auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home + "/.config";
}

std::optional<std::string> currentFolder() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        // ERANGE means only that the path did not fit, so the buffer doubles (4096, 8192, ...);
        // other errors end the search.
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string localTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

void prepareConsole() {}

}  // namespace platform

namespace platform {

std::optional<std::string> firstArgument(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    // argv[0] is the program's own name.
    return std::string(argv[1]);
}

}  // namespace platform
