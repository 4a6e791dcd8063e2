#include "bridge/conversation.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "bridge/prompt_exchange.hpp"
#include "http/limits.hpp"

namespace json = boost::json;

namespace {

std::optional<ConversationEntry::Role> roleNamed(std::string_view name) {
    using Role = ConversationEntry::Role;
    if (name == "system") return Role::system;
    if (name == "user") return Role::user;
    if (name == "assistant") return Role::assistant;
    if (name == "tool") return Role::tool;
    return std::nullopt;
}

const json::string* stringAt(const json::object& object, std::string_view name) {
    auto* value = object.if_contains(name);
    return value && value->is_string() ? &value->get_string() : nullptr;
}

std::optional<std::string> readTools(const json::value* tools, Conversation& conversation) {
    if (!tools || tools->is_null()) return std::nullopt;
    const std::uint64_t most = limits().conversationToolsMax;
    if (!tools->is_array() || tools->get_array().size() > most)
        return "\"tools\" is not a list of at most " + std::to_string(most) + " tools";
    for (const auto& tool : tools->get_array()) {
        const json::object* fields = tool.is_object() ? &tool.get_object() : nullptr;
        const json::value* function = fields ? fields->if_contains("function") : nullptr;
        if (!function || !function->is_object()) return "a tool is not a function tool";
        const auto& declared = function->get_object();
        const json::string* name = stringAt(declared, "name");
        const json::value* parameters = declared.if_contains("parameters");
        if (!name || !saneModelName(*name) || (parameters && !parameters->is_object()))
            return "a tool has no usable name or parameters";
        json::object kept{{"name", *name}};
        if (const json::string* description = stringAt(declared, "description")) kept["description"] = *description;
        kept["parameters"] = parameters ? *parameters : json::object{{"type", "object"}};
        conversation.tools.push_back(json::object{{"type", "function"}, {"function", std::move(kept)}});
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readConversation(std::string_view body, std::optional<Conversation>& out) {
    out.reset();
    boost::system::error_code failed;
    json::value value = json::parse(body, failed);
    if (failed || !value.is_object()) return std::nullopt;  // the text fields' decoder says what is wrong
    const json::object& fields = value.get_object();
    const json::value* messages = fields.if_contains("messages");
    if (!messages || messages->is_null()) return std::nullopt;
    const std::uint64_t most = limits().conversationMessagesMax;
    if (!messages->is_array() || messages->get_array().empty() || messages->get_array().size() > most)
        return "\"messages\" is not a list of 1 to " + std::to_string(most) + " messages";
    Conversation conversation;
    for (const auto& message : messages->get_array()) {
        const json::object* entry = message.is_object() ? &message.get_object() : nullptr;
        const json::string* role = entry ? stringAt(*entry, "role") : nullptr;
        const json::string* content = entry ? stringAt(*entry, "content") : nullptr;
        auto known = role ? roleNamed(*role) : std::nullopt;
        if (!known || !content) return "a message has no known role (system, user, assistant, tool) or no text";
        ConversationEntry kept{*known, std::string(*content), std::nullopt};
        if (auto* call = entry->if_contains("tool_call"); call && !call->is_null() && *known == ConversationEntry::Role::assistant) {
            const json::object* parts = call->is_object() ? &call->get_object() : nullptr;
            const json::string* name = parts ? stringAt(*parts, "name") : nullptr;
            const json::value* arguments = parts ? parts->if_contains("arguments") : nullptr;
            if (!name || !saneModelName(*name) || !arguments || !arguments->is_object())
                return "a tool call has no usable name or arguments";
            const json::string* text = stringAt(*parts, "text");
            kept.call = StudioToolCall{std::string(*name), arguments->get_object(), text ? std::string(*text) : ""};
        }
        conversation.entries.push_back(std::move(kept));
    }
    if (auto problem = readTools(fields.if_contains("tools"), conversation)) return problem;
    out = std::move(conversation);
    return std::nullopt;
}

json::array upstreamMessages(const Conversation& conversation, bool native) {
    using Role = ConversationEntry::Role;
    json::array messages;
    std::string lastCallId;
    int calls = 0;
    const auto& entries = conversation.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ConversationEntry& entry = entries[i];
        const bool answered = i + 1 < entries.size() && entries[i + 1].role == Role::tool;
        switch (entry.role) {
        case Role::system:
            messages.push_back(json::object{{"role", "system"}, {"content", entry.content}});
            break;
        case Role::user:
            messages.push_back(json::object{{"role", "user"}, {"content", entry.content}});
            break;
        case Role::assistant:
            // A call is native only with its result after it: servers refuse an unanswered one.
            if (native && entry.call && answered) {
                lastCallId = "call_" + std::to_string(++calls);
                json::object function{{"name", entry.call->name}, {"arguments", json::serialize(entry.call->arguments)}};
                json::array toolCalls{json::object{{"id", lastCallId}, {"type", "function"}, {"function", std::move(function)}}};
                json::object message{{"role", "assistant"}, {"tool_calls", std::move(toolCalls)}};
                message["content"] = entry.call->text;
                messages.push_back(std::move(message));
            } else {
                messages.push_back(json::object{{"role", "assistant"}, {"content", entry.content}});
            }
            break;
        case Role::tool:
            if (native && !lastCallId.empty()) {
                messages.push_back(json::object{{"role", "tool"}, {"tool_call_id", lastCallId}, {"content", entry.content}});
                lastCallId.clear();
            } else {
                messages.push_back(json::object{{"role", "user"}, {"content", "<tool_result>\n" + entry.content + "\n</tool_result>"}});
            }
            break;
        }
    }
    return messages;
}
