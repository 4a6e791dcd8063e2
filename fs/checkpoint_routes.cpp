// The checkpoint routes: the timeline of what runs changed in the project, one kept
// version of a file, and a restore. The changes themselves are recorded by the file
// and command routes, from the step mark each request carries.
#include <boost/json.hpp>

#include "fs/handlers.hpp"
#include "context/journal.hpp"
#include "http/request_rules.hpp"
#include "http/query.hpp"

namespace json = boost::json;

namespace {

json::value versionJson(const FileVersion& version) {
    switch (version.kind) {
    case FileVersion::Kind::Absent: return json::object{{"absent", true}};
    case FileVersion::Kind::Kept: return json::object{{"hash", version.hash}};
    case FileVersion::Kind::Unknown: return json::object{{"unknown", version.why}};
    case FileVersion::Kind::Folder: return json::object{{"folder", true}};
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> decodeBody(std::string_view body, RestoreRequest& record) {
    boost::system::error_code error;
    json::value value = json::parse(body, error);
    const json::object* object = error ? nullptr : value.if_object();
    if (!object) return std::string("invalid request body: a JSON object is expected");
    auto textOf = [&](std::string_view key) -> std::optional<std::string> {
        auto* item = object->if_contains(key);
        if (!item || !item->is_string()) return std::nullopt;
        return std::string(item->as_string());
    };
    if (auto conversation = textOf("conversation")) record.ask.conversation = *conversation;
    auto run = textOf("run");
    if (!run || !validJournalName(*run) || !validJournalName(record.ask.conversation))
        return std::string("invalid request body: run (and conversation) must be names of letters, digits, - and _");
    record.ask.run = *run;
    if (auto* step = object->if_contains("step"); step && !step->is_null()) {
        if (!step->is_int64() || step->as_int64() < 0) return std::string("invalid request body: step must be a number");
        record.ask.step = static_cast<unsigned>(step->as_int64());
    }
    if (auto path = textOf("path")) record.ask.path = *path;
    if (auto* choices = object->if_contains("choices"); choices && choices->is_object()) {
        for (const auto& [path, choice] : choices->as_object()) {
            if (!choice.is_string() || (choice.as_string() != "before" && choice.as_string() != "keep"))
                return std::string("invalid request body: each choice is \"before\" or \"keep\"");
            record.ask.choices.push_back({std::string(path), choice.as_string() == "before"});
        }
    }
    return std::nullopt;
}

void handleTimeline(const Request& request, Reply& reply, Context& context) {
    const std::string conversation = firstQueryValue(request.query, "conversation").value_or(std::string(defaultConversation));
    if (!validJournalName(conversation)) {
        errorReply(reply, 400, "invalid conversation name");
        return;
    }
    plainTextReply(reply, Journal::shared().timelineJson(context.root.copy(), conversation));
}

void handleKeptVersion(const Request& request, Reply& reply, Context&) {
    auto hash = firstQueryValue(request.query, "hash");
    auto bytes = hash ? Journal::shared().contents(*hash) : std::nullopt;
    if (!bytes) {
        errorReply(reply, 404, "the journal holds no such version");
        return;
    }
    reply.status = 200;
    reply.setHeader("Content-Type", "application/octet-stream");
    reply.setHeader("Cache-Control", "no-store");
    reply.body = std::move(*bytes);
}

void handleRestore(const RestoreRequest& body, const Request& request, Reply& reply, Context& context) {
    RestoreOutcome outcome = Journal::shared().restore(context.root.copy(), body.ask, stepMarkOf(request));
    json::object answer;
    auto list = [](const std::vector<std::string>& paths) {
        json::array array;
        for (const auto& path : paths) array.push_back(json::value(path));
        return array;
    };
    answer["restored"] = list(outcome.restored);
    answer["unchanged"] = list(outcome.unchanged);
    answer["kept"] = list(outcome.kept);
    json::array conflicts;
    for (const auto& conflict : outcome.conflicts)
        conflicts.push_back(json::object{{"path", conflict.path},
                                         {"before", versionJson(conflict.before)},
                                         {"after", versionJson(conflict.after)},
                                         {"now", versionJson(conflict.now)}});
    answer["conflicts"] = std::move(conflicts);
    json::array failed;
    for (const auto& [path, why] : outcome.failed) failed.push_back(json::object{{"path", path}, {"why", why}});
    answer["failed"] = std::move(failed);
    answer["run"] = outcome.markRun;
    plainTextReply(reply, json::serialize(answer) + "\n");
}
