#pragma once
// POST /api/v1/prompt: the studio's prompt to the model server and its answer back.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/bridge_settings.hpp"
#include "bridge/chat_reply.hpp"
#include "bridge/conversation.hpp"
#include "bridge/model_windows.hpp"
#include "bridge/token_counts.hpp"
#include "bridge/tool_modes.hpp"
#include "bridge/upstream_address.hpp"
#include "bridge/upstream_client.hpp"
#include "bridge/upstream_state.hpp"

struct BridgeContext {
    const BridgeSettings& settings;
    UpstreamChoice& upstream;  // the server asked now, and its key
    UpstreamWatch& watch;
    ToolModes& tools;
    ModelWindows& windows;
    TokenCounter& tokens;
};

// The model's window: as its server says, else VANTREL_LLM_CONTEXT, else unknown.
std::optional<std::int64_t> windowOf(BridgeContext& context, const std::string& model);

// A JSON body in pieces, sent one after another (a long answer is never joined).
using JsonPieces = std::vector<std::string>;

struct PromptOutcome {
    unsigned status = 200;
    JsonPieces body;
    bool clientGone = false;
};

// The chat request sent upstream: one user message, streamed, with a token limit.
std::string chatRequestBody(std::string_view model, std::string_view message, long maxTokens);
// The same with the studio's conversation, and its tools when they go native.
std::string chatRequestBody(std::string_view model, const Conversation& conversation, bool native, long maxTokens);

// The studio's reply: {"result"} and the answer's facts (see answerFacts). A reply cut
// by the token limit or the window says which at its end; one that is only reasoning
// shows it. The answer's pieces are moved into the body.
struct ModelAnswer;
JsonPieces promptReplyBody(ModelAnswer& answer, long maxTokens);

class JsonWriter;
// The token counts as the studio gets them, or null.
void writeUsage(JsonWriter& json, const std::optional<TokenUsage>& usage);

// True when the upstream counted far fewer prompt tokens than a prompt of this size
// holds: the server cut it to fit its context window.
bool promptLooksCut(std::size_t promptBytes, std::int64_t promptTokens);

// The studio's request: {"prompt", "tenant_id"}, and "model" when the user chose one
// of the server's models for the entry the prompt's first line names.
// The user's own studio sends the conversation too ("messages", "tools"), which the
// model server is then sent instead of the prompt as one user message.
struct PromptRequest {
    std::string prompt;
    std::string tenant;
    std::string model;
    std::optional<Conversation> conversation;
};

// Returns the message for the studio when the body is not a prompt.
std::optional<std::string> decodeBody(std::string_view body, PromptRequest& record);

// Why a prompt got no answer, as the studio is told.
struct PromptFailure {
    unsigned status;
    std::string message;
};

// A prompt ready to go: the model it asks and the request for the server.
struct PreparedPrompt {
    std::string model;
    UpstreamTarget upstream;  // as chosen when the prompt came
    OutgoingRequest request;
    std::size_t messageBytes = 0;
    bool native = false;        // the request offers the tools as the server's own
    std::string textFallback;   // then: the same request in the text protocol
    bool conversation = false;  // the studio sent its conversation
};

// True for a model name a server could list: 1 to 200 bytes of letters, digits and . _ : / @ + -
bool saneModelName(std::string_view name);

// Chooses the model and builds the upstream request, or says why the prompt cannot go.
std::variant<PromptFailure, PreparedPrompt> preparePrompt(BridgeContext& context, const PromptRequest& request);

// The server's answer; `onText`, when set, hears each piece of it as it arrives.
struct ModelAnswer {
    std::optional<PromptFailure> failure;
    bool clientGone = false;
    ChatReply chat;
    std::string toolsMode;        // "native" or "text" when the studio sent its conversation
    boost::json::array toolCalls;  // [{"name","arguments":{…}}], in the model's order
    std::string note;             // what changed about the tools, for the chat
    std::optional<std::int64_t> window;  // the model's context window, where known
    long maxTokens = 0;
};

// The answer's facts beside its text: {"model","finish_reason","usage"}, and for a
// conversation {"tools","tool_calls","note","context_window","max_tokens"}.
boost::json::object answerFacts(const ModelAnswer& answer);
ModelAnswer askModelServer(BridgeContext& context, const PreparedPrompt& prepared,
                           const std::function<bool()>& clientGone, ChatStream::TextListener onText = {});

// The whole exchange in the JSON form.
PromptOutcome answerPrompt(BridgeContext& context, const PromptRequest& request,
                           const std::function<bool()>& clientGone);
