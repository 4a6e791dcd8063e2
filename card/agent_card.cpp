#include "card/agent_card.hpp"

#include "http/request_rules.hpp"

// The card as other agents read it, whole: keys in byte order, so the text never changes.
const std::string& agentCardJson() {
    static const std::string card =
        R"({"auth":{"schemes":[]},"capabilities":{"streaming":false,"tasks":true},)"
        R"("description":"Local agent providing secure access to the developer's filesystem and terminal.",)"
        R"("name":"QUORVEN Vantrel Kernel","provider":{"name":"TALVOR Cloud"},)"
        R"("services":{"a2a":{"url":")" + agentAddress + R"("}},)"
        R"("skills":[)"
        R"({"description":"Read file contents from the local filesystem","id":"fs_read","name":"Read File"},)"
        R"({"description":"Write or overwrite file on the local filesystem","id":"fs_write","name":"Write File"},)"
        R"({"description":"List files in a directory","id":"list_dir","name":"List Directory"},)"
        R"({"description":"Execute a terminal command","id":"exec_cmd","name":"Execute Command"}]})"
        "\n";
    return card;
}

void handleAgentCard(const Request&, Reply& reply, Context&) {
    applicationJsonReply(reply, agentCardJson());
}
