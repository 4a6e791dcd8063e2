#include "server/start_folder_handler.hpp"

#include "http/json_writer.hpp"
#include "http/request_rules.hpp"

// {"folder": path} when the agent was started with a folder, {"folder": null} when
// its root is only the fallback (the home or working folder).
void handleStartFolder(const Request&, Reply& reply, Context& context) {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("folder");
    if (context.startFolder.empty())
        writer.null();
    else
        writer.string(context.startFolder);
    writer.endObject();
    writer.endLine();
    jsonReply(reply, std::move(json));
}
