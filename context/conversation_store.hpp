#pragma once
// The studio's conversations, kept by the agent per project in the user's settings
// folder (never in the project), private to the user: one file per conversation with
// what the studio sent, and a small index of their heads (title, model, dates) so
// that listing never reads a long conversation.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct ConversationHead {
    std::string id, title, model;
    std::uint64_t created = 0, updated = 0;  // milliseconds since 1970
    std::uint64_t messages = 0;
};

class ConversationStore {
public:
    static ConversationStore& shared();

    // Where the store lives; nothing: no folder is known and nothing is kept.
    void open(const std::optional<std::string>& folder);

    // Each gives why it failed, or nothing when done. Ids are checked by the caller.
    // `record`: a JSON object, already parsed once by the caller.
    std::optional<std::string> save(const std::string& root, ConversationHead head, std::string_view record);
    std::optional<std::string> rename(const std::string& root, const std::string& id, const std::string& title,
                                      bool& found);
    std::optional<std::string> remove(const std::string& root, const std::string& id, bool& found);
    // {"conversations":[head, ...]}, the newest first.
    std::optional<std::string> listJson(const std::string& root, std::string& out);
    // {"head": head, "record": record}; `found` false when there is none.
    std::optional<std::string> readJson(const std::string& root, const std::string& id, std::string& out, bool& found);

private:
    std::optional<std::string> projectFolder(const std::string& root) const;
    std::optional<std::string> folder_;
    std::mutex mutex_;
};

// <settings folder>/vantrel/conversations
std::optional<std::string> conversationsFolder();
