#include "exec/run_handler.hpp"

#include "exec/script_slots.hpp"
#include "fs/path_rules.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "server/console.hpp"
#include "server/json_writer.hpp"
#include "server/request_rules.hpp"

namespace {
ScriptSlots scriptSlots;
}

void handleRun(const CommandRequest& body, const Request& request, Reply& reply, Context& context) {
    printLine("⚡ Executing command: " + body.command + "\n");

    const std::string root = context.root.copy();
    auto claim = scriptSlots.claim(cleanPath(root));
    const std::string scriptName = platform::scriptFileName(claim.slot());
    const std::string scriptPath = joinPath(root, scriptName);
    std::string script(platform::scriptPrologue());
    script += body.command;
    // A failed write is not reported here: the run then fails and says why.
    (void)platform::writeWholeFile(scriptPath, script);

    platform::ScriptRun run = platform::runScript(root, scriptName, request.clientGone);
    // Removed before the reply goes out, so a client that lists the folder right after never sees it.
    platform::removeFile(scriptPath);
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
