#include "context/conversation_store.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <boost/json.hpp>

#include "http/console.hpp"
#include "http/limits.hpp"
#include "platform/environment.hpp"
#include "platform/hmac.hpp"
#include "platform/native.hpp"
#include "platform/private_file.hpp"

namespace json = boost::json;

namespace {

const std::string separator(platform::homeSeparator);

std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

json::object headJson(const ConversationHead& head) {
    return json::object{{"id", head.id},           {"title", head.title},     {"model", head.model},
                        {"created", head.created}, {"updated", head.updated}, {"messages", head.messages}};
}

std::uint64_t wholeOf(const json::object& object, std::string_view key) {
    auto* item = object.if_contains(key);
    if (item && item->is_uint64()) return item->as_uint64();
    if (item && item->is_int64() && item->as_int64() >= 0) return static_cast<std::uint64_t>(item->as_int64());
    return 0;
}

std::string textOf(const json::object& object, std::string_view key) {
    auto* item = object.if_contains(key);
    return item && item->is_string() ? std::string(item->as_string()) : std::string();
}

// The index's heads; a missing index is an empty one, a damaged one is said.
std::optional<std::string> readHeads(const std::string& folder, std::vector<ConversationHead>& heads) {
    std::string text;
    bool missing = false;
    if (auto problem = platform::readPrivateFile(folder + separator + "index.json", limits().conversationIndexMax, text,
                                                 missing))
        return problem;
    if (missing) return std::nullopt;
    boost::system::error_code error;
    json::value value = json::parse(text, error);
    const json::array* list = error || !value.is_object() ? nullptr : value.as_object().if_contains("conversations")
                                                                          ? value.as_object().at("conversations").if_array()
                                                                          : nullptr;
    if (!list) return std::string("the conversations' index is damaged");
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const auto& object = item.as_object();
        heads.push_back({textOf(object, "id"), textOf(object, "title"), textOf(object, "model"),
                         wholeOf(object, "created"), wholeOf(object, "updated"), wholeOf(object, "messages")});
    }
    return std::nullopt;
}

// The index keeps the heads in the order they were last saved, the latest last, so the
// list's order never hangs on two saves' clock readings.
std::string headsText(const std::vector<ConversationHead>& heads, bool newestFirst) {
    json::array list;
    for (const auto& head : heads) list.push_back(headJson(head));
    if (newestFirst) std::reverse(list.begin(), list.end());
    return json::serialize(json::object{{"conversations", std::move(list)}});
}

std::optional<std::string> writeHeads(const std::string& folder, const std::vector<ConversationHead>& heads) {
    return platform::writePrivateFile(folder + separator + "index.json", headsText(heads, false));
}

}  // namespace

std::optional<std::string> conversationsFolder() {
    auto folder = platform::userSettingsFolder();
    if (!folder) return std::nullopt;
    return *folder + separator + "vantrel" + separator + "conversations";
}

ConversationStore& ConversationStore::shared() {
    static ConversationStore store;
    return store;
}

void ConversationStore::open(const std::optional<std::string>& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

// A project's folder is named by a hash of its root, so no root's text becomes a path.
std::optional<std::string> ConversationStore::projectFolder(const std::string& root) const {
    if (!folder_) return std::nullopt;
    const auto digest = platform::sha256(root);
    static constexpr char hex[] = "0123456789abcdef";
    std::string name;
    for (std::size_t i = 0; i < 16; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return *folder_ + separator + name;
}

std::optional<std::string> ConversationStore::save(const std::string& root, ConversationHead head,
                                                   std::string_view record) {
    std::lock_guard lock(mutex_);
    auto folder = projectFolder(root);
    if (!folder) return std::string("no settings folder is known: conversations are not kept");
    if (auto problem = platform::makePrivateFolder(*folder)) return problem;
    std::vector<ConversationHead> heads;
    if (auto problem = readHeads(*folder, heads)) return problem;
    auto kept = std::find_if(heads.begin(), heads.end(), [&](const auto& item) { return item.id == head.id; });
    if (kept == heads.end() && heads.size() >= limits().conversationsMax)
        return std::string("this project keeps at most ") + std::to_string(limits().conversationsMax.value) +
               " conversations: delete one first";
    head.updated = nowMs();
    if (kept != heads.end() && kept->created) head.created = kept->created;
    if (!head.created) head.created = head.updated;
    // The conversation first: an index entry never names a file that is not there.
    if (auto problem = platform::writePrivateFile(*folder + separator + head.id + ".json", record)) return problem;
    if (kept != heads.end()) heads.erase(kept);
    heads.push_back(head);
    return writeHeads(*folder, heads);
}

std::optional<std::string> ConversationStore::rename(const std::string& root, const std::string& id,
                                                     const std::string& title, bool& found) {
    std::lock_guard lock(mutex_);
    found = false;
    auto folder = projectFolder(root);
    if (!folder) return std::nullopt;
    std::vector<ConversationHead> heads;
    if (auto problem = readHeads(*folder, heads)) return problem;
    for (auto& head : heads)
        if (head.id == id) {
            found = true;
            head.title = title;
            return writeHeads(*folder, heads);
        }
    return std::nullopt;
}

std::optional<std::string> ConversationStore::remove(const std::string& root, const std::string& id, bool& found) {
    std::lock_guard lock(mutex_);
    found = false;
    auto folder = projectFolder(root);
    if (!folder) return std::nullopt;
    std::vector<ConversationHead> heads;
    if (auto problem = readHeads(*folder, heads)) return problem;
    auto kept = std::find_if(heads.begin(), heads.end(), [&](const auto& item) { return item.id == id; });
    if (kept == heads.end()) return std::nullopt;
    found = true;
    heads.erase(kept);
    // The index first: a file left behind by a failed removal is never listed.
    if (auto problem = writeHeads(*folder, heads)) return problem;
    platform::removePrivateFile(*folder + separator + id + ".json");
    return std::nullopt;
}

std::optional<std::string> ConversationStore::listJson(const std::string& root, std::string& out) {
    std::lock_guard lock(mutex_);
    std::vector<ConversationHead> heads;
    if (auto folder = projectFolder(root))
        if (auto problem = readHeads(*folder, heads)) return problem;
    out = headsText(heads, true) + "\n";
    return std::nullopt;
}

std::optional<std::string> ConversationStore::readJson(const std::string& root, const std::string& id,
                                                       std::string& out, bool& found) {
    std::lock_guard lock(mutex_);
    found = false;
    auto folder = projectFolder(root);
    if (!folder) return std::nullopt;
    std::vector<ConversationHead> heads;
    if (auto problem = readHeads(*folder, heads)) return problem;
    auto kept = std::find_if(heads.begin(), heads.end(), [&](const auto& item) { return item.id == id; });
    if (kept == heads.end()) return std::nullopt;
    std::string record;
    bool missing = false;
    if (auto problem = platform::readPrivateFile(*folder + separator + id + ".json", limits().conversationMaxBody,
                                                 record, missing))
        return problem;
    if (missing) return std::nullopt;
    // Checked again: the file may have been changed on disk since it was saved.
    boost::system::error_code error;
    if (json::parse(record, error); error) return std::string("the kept conversation is damaged");
    found = true;
    out = "{\"head\":" + json::serialize(headJson(*kept)) + ",\"record\":" + record + "}\n";
    return std::nullopt;
}
