#pragma once
// Running one command line in the project root through a script file of its own:
// shared by the command routes, whatever they do with the output.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process.hpp"

// Writes the script, runs it with the interpreter in root and removes it again.
// cancelled() is polled while it runs (true ends the whole process tree); with a
// sink the output goes to it as it is produced; a limit above zero ends the tree
// once it has passed, whatever the sink is doing.
platform::ScriptRun runCommandScript(const std::string& root, std::string_view command,
                                     const std::function<bool()>& cancelled, const platform::OutputSink& sink = {},
                                     std::chrono::milliseconds limit = {});
