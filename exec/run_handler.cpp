#include "exec/run_handler.hpp"

#include "exec/command_script.hpp"
#include "platform/process.hpp"
#include "server/console.hpp"
#include "server/json_writer.hpp"
#include "server/request_rules.hpp"

namespace {

// Runs the command from a script of its own, which is gone again when this returns.
platform::ScriptRun runCommand(const std::string& root, const std::string& command,
                               const std::function<bool()>& cancelled) {
    CommandScript script(root, command);
    if (script.name().empty()) return {{}, script.failure(), false};
    return platform::runScript(root, script.name(), cancelled);
}

}  // namespace

void handleRun(const CommandRequest& body, const Request& request, Reply& reply, Context& context) {
    printLine("⚡ Executing command: " + body.command + "\n");

    const std::string root = context.root.copy();
    // The script is removed before the reply goes out, so a client that lists the folder right after never sees it.
    platform::ScriptRun run = runCommand(root, body.command, request.clientGone);
    if (run.cancelled) {
        reply.dropConnection = true;
        return;
    }
    std::string output = std::move(run.output);
    if (run.failure) output += "\nError: " + *run.failure;

    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("output");
    writer.string(output);
    writer.endObject();
    writer.endLine();
    jsonReply(reply, std::move(json));
}
