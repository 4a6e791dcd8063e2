#pragma once
// The model's answer gathered from an OpenAI-compatible chat completion, streamed
// (one chunk per server-sent event) or whole. Only the answer's text is kept:
// reasoning and thinking fields are the model's notes, not its reply; they are kept
// aside, to be shown when the model wrote nothing else.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/escaped_text.hpp"

struct TokenUsage {
    std::optional<std::int64_t> promptTokens;
    std::optional<std::int64_t> completionTokens;
    std::optional<std::int64_t> totalTokens;
};

// What an error says about the prompt's length, where the server says it.
struct ErrorFacts {
    std::string type;                         // e.g. "exceed_context_size_error"
    std::optional<std::int64_t> promptTokens;  // llama.cpp: n_prompt_tokens
    std::optional<std::int64_t> window;        // llama.cpp: n_ctx
};

// A function call of the model's, its arguments as the text it wrote (JSON, unchecked).
struct ModelToolCall {
    std::string id;
    std::string name;
    std::string arguments;
};

struct ChatReply {
    EscapedText text;  // the answer, escaped as it arrives
    std::string reasoning;  // the model's notes (reasoning_content and the like)
    std::string model;
    std::string finishReason;
    std::optional<TokenUsage> usage;
    // Set when the upstream reported an error, or sent something that is no chunk.
    std::optional<std::string> error;
    ErrorFacts errorFacts;
    std::vector<ModelToolCall> toolCalls;  // native calls, streamed pieces joined by their index
    bool done = false;  // "data: [DONE]" arrived
};

class ChatStream {
public:
    // Hears each piece of the answer's text as it arrives (for a reply streamed on).
    using TextListener = std::function<void(std::string_view)>;
    void listen(TextListener listener) { listener_ = std::move(listener); }

    // One event of the stream; true when it shows the model producing: a token of
    // the reply or of its reasoning, the finish, an error. A chunk that only names
    // the role (some servers send it before reading the prompt) is not one.
    bool onEvent(std::string_view type, std::string_view data);
    ChatReply& reply() { return reply_; }
    const ChatReply& reply() const { return reply_; }

private:
    ChatReply reply_;
    TextListener listener_;
};

// A whole (not streamed) completion.
ChatReply parseCompletion(std::string_view body);

// The message of an upstream's error body: {"error":{"message"}}, {"error":"…"},
// {"message"} (also beside an "error" that holds no message) or {"detail"}; else the
// text itself, shortened.
std::string upstreamErrorMessage(std::string_view body);
