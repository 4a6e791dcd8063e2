#include "server/conversation_routes.hpp"

#include <boost/json.hpp>

#include "http/limits.hpp"
#include "http/query.hpp"
#include "http/request_rules.hpp"
#include "http/step_mark.hpp"

namespace json = boost::json;

namespace {

// An id is also the conversation's name in the checkpoint journal, and a file's name
// here: letters, digits, - and _ only, so none can lead out of the store's folder.
const std::string idRule = "id must be a name of letters, digits, - and _ (at most 64)";

std::optional<std::string> textField(const json::object& object, std::string_view key, std::string& out,
                                     bool required) {
    auto* item = object.if_contains(key);
    if (!item || item->is_null()) {
        if (required) return "invalid request body: " + std::string(key) + " is missing";
        return std::nullopt;
    }
    if (!item->is_string()) return "invalid request body: " + std::string(key) + " must be a string";
    if (item->as_string().size() > limits().conversationTitleMax)
        return "invalid request body: " + std::string(key) + " is longer than " +
               std::to_string(limits().conversationTitleMax.value) + " bytes";
    out = std::string(item->as_string());
    return std::nullopt;
}

std::optional<std::string> objectOf(std::string_view body, json::value& value) {
    boost::system::error_code error;
    value = json::parse(body, error);
    if (error || !value.is_object()) return std::string("invalid request body: a JSON object is expected");
    return std::nullopt;
}

std::optional<std::string> idOf(const json::object& object, std::string& id) {
    std::string text;
    if (auto problem = textField(object, "id", text, true)) return problem;
    if (!validJournalName(text)) return "invalid request body: " + idRule;
    id = std::move(text);
    return std::nullopt;
}

void storeFailed(Reply& reply, const std::string& problem) { errorReply(reply, 500, problem); }

void done(Reply& reply) { plainTextReply(reply, "{\"ok\":true}\n"); }

}  // namespace

std::optional<std::string> decodeBody(std::string_view body, SaveConversationRequest& record) {
    json::value value;
    if (auto problem = objectOf(body, value)) return problem;
    const auto& object = value.as_object();
    if (auto problem = idOf(object, record.head.id)) return problem;
    if (auto problem = textField(object, "title", record.head.title, false)) return problem;
    if (auto problem = textField(object, "model", record.head.model, false)) return problem;
    if (auto* root = object.if_contains("root"); root && !root->is_null()) {
        if (!root->is_string()) return std::string("invalid request body: root must be a string");
        record.root = std::string(root->as_string());
    }
    auto* messages = object.if_contains("messages");
    if (!messages || !messages->is_array()) return std::string("invalid request body: messages must be a list");
    record.head.messages = messages->as_array().size();
    if (auto* created = object.if_contains("created"); created && created->is_number())
        record.head.created = static_cast<std::uint64_t>(std::max(0.0, created->to_number<double>()));
    record.record = std::string(body);
    return std::nullopt;
}

std::optional<std::string> decodeBody(std::string_view body, RenameConversationRequest& record) {
    json::value value;
    if (auto problem = objectOf(body, value)) return problem;
    if (auto problem = idOf(value.as_object(), record.id)) return problem;
    return textField(value.as_object(), "title", record.title, true);
}

std::optional<std::string> decodeBody(std::string_view body, ConversationIdRequest& record) {
    json::value value;
    if (auto problem = objectOf(body, value)) return problem;
    return idOf(value.as_object(), record.id);
}

void handleConversationList(const Request&, Reply& reply, Context& context) {
    std::string out;
    if (auto problem = ConversationStore::shared().listJson(context.root.copy(), out)) return storeFailed(reply, *problem);
    plainTextReply(reply, std::move(out));
}

void handleConversationRead(const Request& request, Reply& reply, Context& context) {
    const auto id = firstQueryValue(request.query, "id");
    if (!id || !validJournalName(*id)) return errorReply(reply, 400, idRule);
    std::string out;
    bool found = false;
    if (auto problem = ConversationStore::shared().readJson(context.root.copy(), *id, out, found))
        return storeFailed(reply, *problem);
    if (!found) return errorReply(reply, 404, "no such conversation");
    plainTextReply(reply, std::move(out));
}

void handleConversationSave(const SaveConversationRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    // A page that still shows the project the agent has left would file its
    // conversation under the other one.
    if (!body.root.empty() && body.root != root)
        return errorReply(reply, 409, "the agent's project is another one now: the conversation was not kept");
    if (auto problem = ConversationStore::shared().save(root, body.head, body.record))
        return storeFailed(reply, *problem);
    done(reply);
}

void handleConversationRename(const RenameConversationRequest& body, const Request&, Reply& reply,
                              Context& context) {
    bool found = false;
    if (auto problem = ConversationStore::shared().rename(context.root.copy(), body.id, body.title, found))
        return storeFailed(reply, *problem);
    if (!found) return errorReply(reply, 404, "no such conversation");
    done(reply);
}

void handleConversationDelete(const ConversationIdRequest& body, const Request&, Reply& reply, Context& context) {
    bool found = false;
    if (auto problem = ConversationStore::shared().remove(context.root.copy(), body.id, found))
        return storeFailed(reply, *problem);
    if (!found) return errorReply(reply, 404, "no such conversation");
    done(reply);
}
