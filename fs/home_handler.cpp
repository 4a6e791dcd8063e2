/*
 * Reports the current project root, the home folder and the path separator as one JSON object.
 */
#include "fs/handlers.hpp"
#include "platform/environment.hpp"
#include "platform/native.hpp"
#include "http/json_writer.hpp"
#include "http/request_rules.hpp"

void handleHome(const Request&, Reply& reply, Context& context) {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("current");
    writer.string(context.root.copy());
    writer.key("home");
    // When no home folder is found the key is still written, with an empty string.
    writer.string(platform::homeFolder().value_or(""));
    writer.key("separator");
    writer.string(platform::homeSeparator);
    writer.endObject();
    writer.endLine();
    jsonReply(reply, std::move(json));
}
