#include "bridge/prompt_exchange.hpp"

#include <algorithm>

#include "bridge/error_mapping.hpp"
#include "bridge/event_stream.hpp"
#include "bridge/length_notes.hpp"
#include "bridge/prompt_text.hpp"
#include "bridge/upstream_client.hpp"
#include "http/body_decoding.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"
#include "http/limits.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace {

// Reads the upstream's reply: a stream of chunks when it streams, else a whole body
// (a completion, or an error's message).
class UpstreamReply : public ReplySink {
public:
    // The parser's callback holds this object's address, so the object must stay where it was
    // built: after a copy or move the callback would still write to the old one.
    explicit UpstreamReply(ChatStream::TextListener onText)
        : events_([this](std::string_view type, std::string_view data) { sawData_ |= chat_.onEvent(type, data); }) {
        if (onText) chat_.listen(std::move(onText));
    }

    void onHead(unsigned status, std::string_view contentType) override {
        status_ = status;
        streamed_ = status >= 200 && status <= 299 && contentType.substr(0, 17) == "text/event-stream";
    }
    bool onBytes(std::string_view bytes) override {
        if (!streamed_) {
            if (body_.size() < answerMax_) body_.append(bytes.substr(0, answerMax_ - body_.size()));
            else overflow_ = true;
            return true;
        }
        sawData_ = false;
        if (!events_.feed(bytes)) chat_.reply().error = "the model server sent a line too long to be an event";
        // The answer as the bridge holds it (escaped) has the whole answer's bound.
        if (chat_.reply().text.size() + chat_.reply().reasoning.size() > answerMax_) overflow_ = true;
        return sawData_;
    }
    bool finished() const override {
        return overflow_ || (streamed_ && (chat_.reply().done || chat_.reply().error.has_value()));
    }

    unsigned status() const { return status_; }
    bool streamed() const { return streamed_; }
    const std::string& body() const { return body_; }
    bool overflow() const { return overflow_; }
    // The parser is finished while chat_ still holds the reply, so an event it hands over at the
    // end is not lost. The reply is then moved out, so call this once, after the exchange.
    ChatReply takeStream() {
        events_.finish();
        return std::move(chat_.reply());
    }

private:
    const std::size_t answerMax_ = limits().answerMax;
    unsigned status_ = 0;
    bool streamed_ = false;
    bool overflow_ = false;
    bool sawData_ = false;
    std::string body_;
    ChatStream chat_;
    EventStreamParser events_;
};

}  // namespace

void writeUsage(JsonWriter& json, const std::optional<TokenUsage>& usage) {
    // Callers have already written the "usage" key, so a value must follow even when there are no
    // counts.
    if (!usage) return json.null();
    json.beginObject();
    auto count = [&](const char* name, const std::optional<std::int64_t>& value) {
        // A count the server did not give is left out rather than sent as zero: with 12 prompt
        // tokens alone the object is {"prompt_tokens":12}.
        if (!value) return;
        json.key(name);
        json.integer(*value);
    };
    count("prompt_tokens", usage->promptTokens);
    count("completion_tokens", usage->completionTokens);
    count("total_tokens", usage->totalTokens);
    json.endObject();
}

namespace {

// The message goes to the console as well as to the studio, so a text that may hold the upstream
// key must pass through withoutSecret before it gets here.
PromptFailure failure(unsigned status, const std::string& message) {
    logLine("prompt failed: " + std::to_string(status) + " " + message);
    return {status, message};
}

void logAnswer(const ChatReply& chat, std::size_t messageBytes) {
    if (chat.usage && chat.usage->promptTokens && promptLooksCut(messageBytes, *chat.usage->promptTokens))
        logLine("warning: the model server counted " + std::to_string(*chat.usage->promptTokens) +
                " prompt tokens for a prompt of " + std::to_string(messageBytes) +
                " bytes: it probably cut the prompt to fit its context window; raise it (Ollama: "
                "OLLAMA_CONTEXT_LENGTH or num_ctx; llama.cpp's server: -c; vLLM: --max-model-len)");
    std::string line = "answered by " + chat.model + " (" + (chat.finishReason.empty() ? "no finish reason" : chat.finishReason);
    if (chat.usage && chat.usage->promptTokens && chat.usage->completionTokens)
        line += ", " + std::to_string(*chat.usage->promptTokens) + " prompt and " +
                std::to_string(*chat.usage->completionTokens) + " reply tokens";
    logLine(line + ")");
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::string chatRequestBody(std::string_view model, std::string_view message, long maxTokens) {
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("model");
    json.string(model);
    json.key("messages");
    json.beginArray();
    json.beginObject();
    json.key("role");
    json.string("user");
    json.key("content");
    json.string(message);
    json.endObject();
    json.endArray();
    json.key("stream");
    json.boolean(true);
    // The usage (prompt tokens) comes in the stream's last chunk only when asked for.
    json.key("stream_options");
    json.beginObject();
    json.key("include_usage");
    json.boolean(true);
    json.endObject();
    json.key("max_tokens");
    json.integer(maxTokens);
    json.endObject();
    return out;
}

std::string chatRequestBody(std::string_view model, const Conversation& conversation, bool native, long maxTokens) {
    boost::json::object body{{"model", model}, {"messages", upstreamMessages(conversation, native)}};
    if (native && !conversation.tools.empty()) body["tools"] = conversation.tools;
    body["stream"] = true;
    body["stream_options"] = boost::json::object{{"include_usage", true}};
    body["max_tokens"] = maxTokens;
    return boost::json::serialize(body);
}

boost::json::object answerFacts(const ModelAnswer& answer) {
    const ChatReply& reply = answer.chat;
    boost::json::object facts{{"model", reply.model}};
    facts["finish_reason"] = reply.finishReason.empty() ? boost::json::value(nullptr) : boost::json::value(reply.finishReason);
    boost::json::value usage = nullptr;
    if (reply.usage) {
        boost::json::object counts;
        if (reply.usage->promptTokens) counts["prompt_tokens"] = *reply.usage->promptTokens;
        if (reply.usage->completionTokens) counts["completion_tokens"] = *reply.usage->completionTokens;
        if (reply.usage->totalTokens) counts["total_tokens"] = *reply.usage->totalTokens;
        usage = std::move(counts);
    }
    facts["usage"] = std::move(usage);
    if (!answer.toolsMode.empty()) facts["tools"] = answer.toolsMode;
    if (!answer.toolCalls.empty()) facts["tool_calls"] = answer.toolCalls;
    if (!answer.note.empty()) facts["note"] = answer.note;
    if (!answer.toolsMode.empty()) {
        facts["context_window"] = answer.window ? boost::json::value(*answer.window) : boost::json::value(nullptr);
        facts["max_tokens"] = answer.maxTokens;
    }
    return facts;
}

JsonPieces promptReplyBody(ModelAnswer& answer, long maxTokens) {
    // The answer is already escaped: the body is its pieces between a head and a tail
    // written here, {"result":" before and the string's end and other members after.
    ChatReply& reply = answer.chat;
    const std::string closing = closingText(reply, maxTokens, answer.window);
    JsonPieces body;
    body.reserve(reply.text.pieces().size() + 2);
    body.emplace_back("{\"result\":\"");
    for (auto& piece : reply.text.pieces()) body.push_back(std::move(piece));
    reply.text = EscapedText();
    std::string tail;
    appendJsonEscaped(tail, closing);
    tail += "\",";
    const std::string facts = boost::json::serialize(answerFacts(answer));
    tail.append(facts, 1);  // the facts' members, after their opening brace
    tail += "\n";
    body.push_back(std::move(tail));
    return body;
}

// For 12000 bytes the bound is 2000 tokens: 1999 looks cut, 2000 does not. At 5999 bytes no count
// looks cut.
bool promptLooksCut(std::size_t promptBytes, std::int64_t promptTokens) {
    // Even text that packs least into tokens (code, or letters of three UTF-8 bytes
    // each) has about one token per six bytes or more; small prompts are not judged.
    return promptBytes >= 6000 && promptTokens >= 0 && static_cast<std::size_t>(promptTokens) < promptBytes / 6;
}

bool saneModelName(std::string_view name) {
    if (name.empty() || name.size() > limits().modelNameMax) return false;
    for (char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && std::string_view("._:/@+-").find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::optional<std::string> decodeBody(std::string_view body, PromptRequest& record) {
    auto error = decodeTextFields(body, {{"prompt", &record.prompt}, {"tenant_id", &record.tenant}, {"model", &record.model}});
    if (!error) error = readConversation(body, record.conversation);
    if (!error) return std::nullopt;
    logLine("prompt failed: 400 the request body is not a prompt: " + *error);
    return "the request body is not a prompt: " + *error;
}

std::optional<std::int64_t> windowOf(BridgeContext& context, const std::string& model) {
    if (auto said = context.windows.window(model)) return said;
    if (context.settings.contextWindow > 0) return context.settings.contextWindow;
    return std::nullopt;
}

std::variant<PromptFailure, PreparedPrompt> preparePrompt(BridgeContext& context, const PromptRequest& asked) {
    const BridgeSettings& settings = context.settings;
    const std::string& prompt = asked.prompt;
    if (prompt.empty()) return failure(400, "the request has no prompt");
    // A chosen model goes into the upstream request: only a name the server could list.
    if (!asked.model.empty() && !saneModelName(asked.model))
        return failure(400, "the chosen model's name is not one a model server lists");
    UpstreamTarget target = context.upstream.current();
    if (!target.address) return failure(503, target.problem);
    const UpstreamAddress& upstream = *target.address;

    const PromptParts parts = splitPrompt(prompt);
    std::string model = asked.model;
    if (!model.empty()) {
        const UpstreamView view = context.watch.view();
        if (view.up && !view.models.empty() &&
            std::find(view.models.begin(), view.models.end(), model) == view.models.end())
            return failure(400, "the model server at " + upstream.text + " does not list the model " + model +
                                    " (it lists " + joinedNames(view.models) + "); choose another in ⚙️ Ajustes");
    }
    if (model.empty()) model = modelForKey(settings.models, parts.modelKey);
    if (model.empty()) {
        // Nothing set: the server's first listed model (a local server usually has one).
        const UpstreamView view = context.watch.view();
        if (!view.up && view.checked) return failure(503, view.message);
        if (!view.models.empty()) model = view.models.front();
    }
    if (model.empty())
        return failure(503, "no model to ask: set VANTREL_LLM_MODEL (the model server at " + upstream.text +
                                " lists none)");
    if (!asked.conversation) {
        OutgoingRequest request{true, upstream.endpoint("chat/completions"),
                                chatRequestBody(model, parts.message, settings.maxTokens), target.key};
        PreparedPrompt prepared;
        prepared.model = model;
        prepared.upstream = std::move(target);
        prepared.request = std::move(request);
        prepared.messageBytes = parts.message.size();
        return prepared;
    }
    const Conversation& conversation = *asked.conversation;
    const bool native = !conversation.tools.empty() && context.tools.native(model);
    OutgoingRequest request{true, upstream.endpoint("chat/completions"),
                            chatRequestBody(model, conversation, native, settings.maxTokens), target.key};
    PreparedPrompt prepared;
    prepared.model = model;
    prepared.upstream = std::move(target);
    prepared.request = std::move(request);
    prepared.messageBytes = parts.message.size();
    prepared.native = native;
    prepared.conversation = true;
    if (native) prepared.textFallback = chatRequestBody(model, conversation, false, settings.maxTokens);
    return prepared;
}

namespace {

bool mentionsTools(std::string_view text) {
    for (std::string_view word : {"tool", "Tool", "TOOL", "jinja"})
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

// One request to the model server. `toolsRefused` is set (and nothing said to the
// studio yet) when the server refused a request that offered native tools for them.
ModelAnswer askOnce(BridgeContext& context, const PreparedPrompt& prepared, const OutgoingRequest& request,
                    const std::function<bool()>& clientGone, ChatStream::TextListener onText, std::string* toolsRefused) {
    const BridgeSettings& settings = context.settings;
    const UpstreamAddress& upstream = *prepared.upstream.address;
    const std::string& key = prepared.upstream.key;
    const std::uint64_t generation = prepared.upstream.generation;
    ModelAnswer answer;
    UpstreamReply reply(std::move(onText));
    const ExchangeOutcome outcome = exchangeWithUpstream(upstream, request, settings.limits, reply, clientGone);
    if (outcome.failure == ExchangeFailure::clientGone) {
        logLine("prompt dropped: the studio went away; the model server's request was closed");
        answer.clientGone = true;
        return answer;
    }
    if (outcome.failure != ExchangeFailure::none) {
        const BridgeError error = exchangeError(outcome, upstream.text, settings.limits);
        if (outcome.failure == ExchangeFailure::refused) context.watch.report(false, error.message, generation);
        answer.failure = failure(error.status, withoutSecret(error.message, key));
        return answer;
    }
    context.watch.report(true, "", generation);
    if (reply.status() < 200 || reply.status() > 299) {
        const std::string said = upstreamErrorMessage(reply.body());
        const ErrorFacts facts = errorFactsOfBody(reply.body());
        if (toolsRefused && reply.status() >= 400 && mentionsTools(said)) {
            *toolsRefused = said;
            return answer;
        }
        if (refusedForLength(said, facts)) {
            answer.failure = failure(413, withoutSecret(lengthRefusalMessage(said, facts, windowOf(context, prepared.model)), key));
            return answer;
        }
        if (reply.status() == 503 && said.find("oading") != std::string::npos) {
            // llama.cpp's server answers 503 "Loading model" until its model is in memory.
            answer.failure = failure(503, withoutSecret("the model server at " + upstream.text +
                                                            " is still loading its model; send again in a moment (it said: " +
                                                            said + ")",
                                                        key));
            return answer;
        }
        const BridgeError error = upstreamStatusError(reply.status(), said);
        answer.failure = failure(error.status, withoutSecret(error.message, key));
        return answer;
    }
    if (reply.overflow()) {
        answer.failure = failure(502, reply.streamed() ? "the model server's answer is longer than 16 MiB, the most the bridge keeps"
                                                       : "the model server's reply is too large");
        return answer;
    }
    answer.chat = reply.streamed() ? reply.takeStream() : parseCompletion(reply.body());
    ChatReply& chat = answer.chat;
    if (chat.error) {
        if (refusedForLength(*chat.error, chat.errorFacts))
            answer.failure = failure(413, withoutSecret(lengthRefusalMessage(*chat.error, chat.errorFacts, windowOf(context, prepared.model)), key));
        else
            answer.failure = failure(502, withoutSecret("the model server reported: " + *chat.error, key));
        return answer;
    }
    if (chat.text.empty() && chat.reasoning.empty() && chat.toolCalls.empty() && chat.finishReason != "length") {
        answer.failure = failure(502, "the model server sent an empty reply (model " + prepared.model + ")");
        return answer;
    }
    if (chat.model.empty()) chat.model = prepared.model;
    logAnswer(chat, prepared.messageBytes);
    return answer;
}

// The model's native calls as the studio takes them: each a known-good name and an
// object of arguments. Calls it wrote badly are dropped, and the model is asked in
// the text protocol from then on.
void takeNativeCalls(BridgeContext& context, const std::string& model, ModelAnswer& answer) {
    std::string fault;
    for (const ModelToolCall& call : answer.chat.toolCalls) {
        boost::system::error_code failed;
        boost::json::value arguments = call.arguments.empty() ? boost::json::value(boost::json::object{})
                                                              : boost::json::parse(call.arguments, failed);
        if (!saneModelName(call.name)) fault = "a call with no usable tool name";
        else if (failed || !arguments.is_object()) fault = "arguments of " + call.name + " that are not a JSON object";
        if (!fault.empty()) break;
        answer.toolCalls.push_back(boost::json::object{{"name", call.name}, {"arguments", std::move(arguments)}});
    }
    if (fault.empty()) return;
    answer.toolCalls.clear();
    answer.note = "the model wrote " + fault + " as a native tool call; ";
    answer.note += context.tools.fallBack(model) ? "it is asked with the text protocol for tools from now on"
                                                 : "VANTREL_LLM_TOOLS=native keeps native tool calls";
    logLine("tool calls: " + model + ": " + answer.note);
}

}  // namespace

ModelAnswer askModelServer(BridgeContext& context, const PreparedPrompt& prepared,
                           const std::function<bool()>& clientGone, ChatStream::TextListener onText) {
    std::string refused;
    ModelAnswer answer = askOnce(context, prepared, prepared.request, clientGone, onText, prepared.native ? &refused : nullptr);
    bool native = prepared.native;
    if (!refused.empty()) {
        // Nothing reached the studio yet: the same conversation goes again in text.
        native = false;
        OutgoingRequest again = prepared.request;
        again.body = prepared.textFallback;
        const bool keeps = context.tools.fallBack(prepared.model);
        answer = askOnce(context, prepared, again, clientGone, onText, nullptr);
        answer.note = "the model server refused native tool calls for " + prepared.model + " (" + refused + "); " +
                      (keeps ? "the text protocol is used for it from now on" : "this request went with the text protocol");
        logLine("tool calls: " + answer.note);
    }
    if (answer.failure || answer.clientGone) return answer;
    answer.window = windowOf(context, prepared.model);
    answer.maxTokens = context.settings.maxTokens;
    if (prepared.conversation) answer.toolsMode = native ? "native" : "text";
    if (native) takeNativeCalls(context, prepared.model, answer);
    return answer;
}

PromptOutcome answerPrompt(BridgeContext& context, const PromptRequest& asked,
                           const std::function<bool()>& clientGone) {
    auto prepared = preparePrompt(context, asked);
    if (auto* refused = std::get_if<PromptFailure>(&prepared))
        return {refused->status, {errorBody(refused->message)}, false};
    ModelAnswer answer = askModelServer(context, std::get<PreparedPrompt>(prepared), clientGone);
    if (answer.clientGone) return {0, {}, true};
    if (answer.failure) return {answer.failure->status, {errorBody(answer.failure->message)}, false};
    return {200, promptReplyBody(answer, context.settings.maxTokens), false};
}
