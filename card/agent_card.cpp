#include "card/agent_card.hpp"

#include "http/json_writer.hpp"
#include "http/request_rules.hpp"

namespace {

struct Skill {
    const char* id;
    const char* name;
    const char* description;
};

constexpr Skill skills[] = {
    {"fs_read", "Read File", "Read file contents from the local filesystem"},
    {"fs_write", "Write File", "Write or overwrite file on the local filesystem"},
    {"list_dir", "List Directory", "List files in a directory"},
    {"exec_cmd", "Execute Command", "Execute a terminal command"},
};

// Keys are written in byte order so the text never changes.
std::string buildCard() {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("auth");
    writer.beginObject();
    writer.key("schemes");
    writer.beginArray();
    writer.endArray();
    writer.endObject();
    writer.key("capabilities");
    writer.beginObject();
    writer.key("streaming");
    writer.boolean(false);
    writer.key("tasks");
    writer.boolean(true);
    writer.endObject();
    writer.key("description");
    writer.string("Local agent providing secure access to the developer's filesystem and terminal.");
    writer.key("name");
    writer.string("QUORVEN Vantrel Kernel");
    writer.key("provider");
    writer.beginObject();
    writer.key("name");
    writer.string("TALVOR Cloud");
    writer.endObject();
    writer.key("services");
    writer.beginObject();
    writer.key("a2a");
    writer.beginObject();
    writer.key("url");
    writer.string(agentAddress);
    writer.endObject();
    writer.endObject();
    writer.key("skills");
    writer.beginArray();
    for (const auto& skill : skills) {
        writer.beginObject();
        writer.key("description");
        writer.string(skill.description);
        writer.key("id");
        writer.string(skill.id);
        writer.key("name");
        writer.string(skill.name);
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    writer.endLine();
    return json;
}

}  // namespace

const std::string& agentCardJson() {
    static const std::string card = buildCard();
    return card;
}

void handleAgentCard(const Request&, Reply& reply, Context&) {
    applicationJsonReply(reply, agentCardJson());
}
