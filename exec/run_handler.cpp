#include "exec/run_handler.hpp"

#include "exec/script_runner.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"
#include "http/request_rules.hpp"

void handleRun(const CommandRequest& body, const Request& request, Reply& reply, Context& context) {
    printLine("⚡ Executing command: " + body.command + "\n");

    // The script is removed before the reply goes out, so a client that lists the folder right after never sees it.
    platform::ScriptRun run = runCommandScript(context.root.copy(), body.command, request.clientGone);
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
