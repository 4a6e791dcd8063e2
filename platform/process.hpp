#pragma once
// Running the command interpreter on a script file.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The script's file name for a slot: slot 1 is the plain name, later slots are numbered.
std::string scriptFileName(int slot);

// What the interpreter's scripts end with: ".sh", ".bat".
std::string_view scriptExtension();

// What the script file starts with before the command text.
std::string_view scriptPrologue();

struct ScriptRun {
    std::string output;                  // stdout and stderr merged in the order produced
    std::optional<std::string> failure;  // "exit status N", "signal: ...", "chdir <dir>: ..."
    bool cancelled = false;              // ended because the caller went away
    bool timedOut = false;               // ended by its time limit
};

// Receives the output piece by piece, as it is read.
using OutputSink = std::function<void(std::string_view)>;

// Runs the script (by bare file name) with the interpreter in folder, no standard input,
// and waits for the interpreter. cancelled() is polled while it runs; when it says true
// the whole process tree is ended. With a sink the output goes to it as it comes
// instead of into ScriptRun::output. A limit above zero ends the whole tree once it
// has passed, on a timer of its own: also while the sink is held up. However the run
// ends (an exception from the sink too), the interpreter is waited for and its output
// closed.
ScriptRun runScript(const std::string& folder, const std::string& scriptName,
                    const std::function<bool()>& cancelled, const OutputSink& sink = {},
                    std::chrono::milliseconds limit = {});

}  // namespace platform
