#pragma once
// Running a program found on the search path with a list of arguments: no command
// interpreter reads them, so no argument's text can become another command.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProgramRequest {
    std::string program;             // a bare name, looked up on the search path (never the current folder)
    std::vector<std::string> args;   // after the program's name, each one whole
    std::string folder;              // where it runs
    std::string input;               // its standard input, then end of file
    std::chrono::milliseconds limit{10000};  // ended (its whole tree) once it has passed
    std::size_t mostOutput = 64u << 20;      // bytes of standard output kept; beyond them it is ended
};

struct ProgramRun {
    bool notFound = false;               // no such program on the search path
    std::optional<std::string> failure;  // could not start, ended by its limit or its output's bound
    int exitCode = -1;                   // when it ended on its own
    std::string output;                  // standard output
    std::string errors;                  // standard error (the first 64 KiB)
};

ProgramRun runProgram(const ProgramRequest& request);

// Whether the program is on the search path now.
bool onSearchPath(const std::string& program);

}  // namespace platform
