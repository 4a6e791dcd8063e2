#include "bridge/chat_reply.hpp"
#include "http/limits.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace json = boost::json;

namespace {

// Only JSON integers count: 12.0 parses as a double and is treated as missing.
std::optional<std::int64_t> integerMember(const json::object& object, std::string_view name) {
    auto* value = object.if_contains(name);
    if (!value) return std::nullopt;
    if (value->is_int64()) return value->get_int64();
    if (value->is_uint64()) return static_cast<std::int64_t>(value->get_uint64());
    return std::nullopt;
}

std::optional<std::string> stringMember(const json::object& object, std::string_view name) {
    auto* value = object.if_contains(name);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

std::optional<std::string> errorOf(const json::object& object) {
    auto* error = object.if_contains("error");
    // An "error" member that is null counts as no error, so such a reply is read on.
    if (!error || error->is_null()) return std::nullopt;
    // {"error":"Not Found","message":"model x is not installed"}: the error is only the
    // status's name, the message says what happened.
    const bool errorHasMessage = error->is_object() && error->get_object().if_contains("message");
    if (auto message = stringMember(object, "message"); message && !message->empty() && !errorHasMessage)
        return message;
    if (error->is_string()) return std::string(error->get_string());
    if (error->is_object()) {
        if (auto message = stringMember(error->get_object(), "message")) return message;
    }
    // An error in another shape is shown as JSON: {"error":{"code":5}} gives {"code":5}.
    return json::serialize(*error);
}

// Streamed calls come in pieces that name their call by "index"; a whole reply's
// calls come complete, in order.
void takeToolCalls(const json::value* calls, std::vector<ModelToolCall>& into, bool streamedPieces) {
    if (!calls || !calls->is_array()) return;
    std::size_t position = 0;
    for (const auto& call : calls->get_array()) {
        if (!call.is_object()) continue;
        const auto& fields = call.get_object();
        std::size_t index = streamedPieces ? into.size() : position++;
        if (streamedPieces) {
            if (auto at = integerMember(fields, "index"); at && *at >= 0) index = static_cast<std::size_t>(*at);
            else if (!into.empty()) index = into.size() - 1;
        }
        if (index >= limits().answerCallsMax) continue;
        if (index >= into.size()) into.resize(index + 1);
        ModelToolCall& kept = into[index];
        if (auto id = stringMember(fields, "id")) kept.id = *id;
        auto* function = fields.if_contains("function");
        if (!function || !function->is_object()) continue;
        const auto& parts = function->get_object();
        if (auto name = stringMember(parts, "name")) kept.name += *name;
        if (auto* arguments = parts.if_contains("arguments")) {
            if (arguments->is_string()) kept.arguments += arguments->get_string();
            else if (arguments->is_object()) kept.arguments = json::serialize(*arguments);  // Ollama's own form
        }
    }
}

ErrorFacts errorFactsOf(const json::object& object) {
    const json::object* facts = &object;
    if (auto* inner = object.if_contains("error"); inner && inner->is_object()) facts = &inner->get_object();
    ErrorFacts out;
    if (auto type = stringMember(*facts, "type")) out.type = *type;
    out.promptTokens = integerMember(*facts, "n_prompt_tokens");
    out.window = integerMember(*facts, "n_ctx");
    return out;
}

// In a stream this runs for one chunk after another: a later model or usage object replaces the
// earlier one whole, and a null usage leaves the counts already held.
void takeCommon(const json::object& object, ChatReply& reply) {
    if (auto model = stringMember(object, "model")) reply.model = *model;
    auto* usage = object.if_contains("usage");
    if (usage && usage->is_object()) {
        const auto& counts = usage->get_object();
        reply.usage = TokenUsage{integerMember(counts, "prompt_tokens"), integerMember(counts, "completion_tokens"),
                                 integerMember(counts, "total_tokens")};
    }
}

// The first choice, which is the only one asked for.
const json::object* firstChoice(const json::object& object) {
    auto* choices = object.if_contains("choices");
    // An empty list is normal in a stream: the chunk that carries the usage may have no choices.
    if (!choices || !choices->is_array() || choices->get_array().empty()) return nullptr;
    const auto& first = choices->get_array().front();
    return first.is_object() ? &first.get_object() : nullptr;
}

std::optional<json::object> parseObject(std::string_view text) {
    boost::system::error_code failed;
    json::value value = json::parse(text, failed);
    if (failed || !value.is_object()) return std::nullopt;
    return std::move(value.get_object());
}

}  // namespace

bool ChatStream::onEvent(std::string_view type, std::string_view data) {
    if (reply_.error) return true;
    if (data == "[DONE]") {
        reply_.done = true;
        return true;
    }
    auto chunk = parseObject(data);
    if (!chunk) {
        reply_.error = type == "error" ? std::string(data.substr(0, limits().upstreamErrorMax))
                                       : "the model server sent an event that is not a JSON object";
        return true;
    }
    if (auto error = errorOf(*chunk)) {
        reply_.error = *error;
        reply_.errorFacts = errorFactsOf(*chunk);
        return true;
    }
    // An error event's data is the error itself: {"code","message","type",…}.
    if (type == "error") {
        auto message = stringMember(*chunk, "message");
        reply_.error = message ? *message : std::string(data.substr(0, limits().upstreamErrorMax));
        reply_.errorFacts = errorFactsOf(*chunk);
        return true;
    }
    takeCommon(*chunk, reply_);
    const auto* usage = chunk->if_contains("usage");
    bool progress = usage && usage->is_object();
    if (const json::object* choice = firstChoice(*chunk)) {
        if (auto* delta = choice->if_contains("delta"); delta && delta->is_object()) {
            const auto& fields = delta->get_object();
            if (auto* content = fields.if_contains("content"); content && content->is_string()) {
                reply_.text.append(content->get_string());
                if (listener_ && !content->get_string().empty()) listener_(content->get_string());
            }
            if (auto* calls = fields.if_contains("tool_calls"); calls && calls->is_array() && !calls->get_array().empty()) {
                takeToolCalls(calls, reply_.toolCalls, true);
                progress = true;
            }
            // The model's notes are kept aside; they show that it is working.
            for (std::string_view name : {"content", "reasoning_content", "reasoning", "thinking"}) {
                auto text = stringMember(fields, name);
                if (!text || text->empty()) continue;
                progress = true;
                if (name != "content") reply_.reasoning += *text;
            }
        }
        if (auto finish = stringMember(*choice, "finish_reason")) {
            reply_.finishReason = *finish;
            progress = true;
        }
    }
    return progress;
}

ChatReply parseCompletion(std::string_view body) {
    ChatReply reply;
    auto completion = parseObject(body);
    if (!completion) {
        reply.error = "the model server's reply is not a JSON object";
        return reply;
    }
    if ((reply.error = errorOf(*completion))) {
        reply.errorFacts = errorFactsOf(*completion);
        return reply;
    }
    takeCommon(*completion, reply);
    const json::object* choice = firstChoice(*completion);
    if (!choice) {
        reply.error = "the model server's reply holds no choices";
        return reply;
    }
    if (auto* message = choice->if_contains("message"); message && message->is_object()) {
        const auto& fields = message->get_object();
        if (auto* content = fields.if_contains("content"); content && content->is_string())
            reply.text.append(content->get_string());
        for (std::string_view name : {"reasoning_content", "reasoning", "thinking"}) {
            if (auto text = stringMember(fields, name)) reply.reasoning += *text;
        }
        takeToolCalls(fields.if_contains("tool_calls"), reply.toolCalls, false);
    }
    if (auto finish = stringMember(*choice, "finish_reason")) reply.finishReason = *finish;
    reply.done = true;
    return reply;
}

std::string upstreamErrorMessage(std::string_view body) {
    if (auto object = parseObject(body)) {
        if (auto error = errorOf(*object)) return *error;
        for (std::string_view name : {"message", "detail"}) {
            if (auto text = stringMember(*object, name)) return *text;
        }
    }
    std::string text(body.substr(0, limits().upstreamErrorMax));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}
