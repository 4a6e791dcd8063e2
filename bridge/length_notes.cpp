#include "bridge/length_notes.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr const char* biggerWindow =
    "give the model server a larger window (llama.cpp's server: -c; Ollama: num_ctx or OLLAMA_CONTEXT_LENGTH; "
    "vLLM: --max-model-len) or set the bridge's VANTREL_LLM_CONTEXT to the window it has";

bool containsFolded(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

std::string count(std::int64_t value) { return std::to_string(value); }

// A fence of tildes longer than any run of them in the text, so that nothing
// inside closes it (and the studio takes nothing inside for a tool call).
std::string fenceFor(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (char c : text) {
        run = c == '~' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(std::max<std::size_t>(3, longest + 1), '~');
}

std::string cutNote(const ChatReply& reply, long maxTokens, std::optional<std::int64_t> window) {
    const TokenUsage usage = reply.usage.value_or(TokenUsage{});
    const std::int64_t prompt = usage.promptTokens.value_or(-1);
    const std::int64_t answer = usage.completionTokens.value_or(-1);
    const std::string tokenLimit = "the limit of " + std::to_string(maxTokens) + " tokens (VANTREL_LLM_MAX_TOKENS)";
    if (answer < 0) return "[The reply was cut here: it reached " + tokenLimit + " or the model's context window.]";
    if (answer >= maxTokens) return "[The reply was cut here: it reached " + tokenLimit + ".]";
    const std::string used = prompt >= 0 ? count(prompt) + " prompt + " + count(answer) + " answer tokens" : count(answer) + " answer tokens";
    if (window && prompt >= 0 && prompt + answer < *window - 8)
        return "[The reply was cut here after " + count(answer) +
               " tokens by the model server's own answer limit (llama.cpp's server: -n; Ollama: num_predict), "
               "not by the window (" + used + " of " + count(*window) + ").]";
    return "[The reply was cut here: the model's context window is full (" + used +
           (window ? " of " + count(*window) : "") + "). Start a new conversation, or " + biggerWindow + ".]";
}

}  // namespace

bool refusedForLength(std::string_view message, const ErrorFacts& facts) {
    if (facts.type == "exceed_context_size_error") return true;
    static constexpr std::array<std::string_view, 4> words = {"context size", "context length", "context window",
                                                              "maximum context"};
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return containsFolded(message, word); });
}

std::string lengthRefusalMessage(std::string_view said, const ErrorFacts& facts, std::optional<std::int64_t> window) {
    const auto size = facts.window ? facts.window : window;
    std::string text = "the prompt";
    if (facts.promptTokens) text += " (" + count(*facts.promptTokens) + " tokens)";
    text += " is longer than the model's context window";
    if (size) text += " (" + count(*size) + " tokens)";
    text += ": start a new conversation or close large files, or ";
    text += biggerWindow;
    text += ". The model server said: ";
    text.append(said);
    return text;
}

std::string closingText(const ChatReply& reply, long maxTokens, std::optional<std::int64_t> window) {
    std::string text;
    const bool answered = !reply.text.empty();
    if (!answered && !reply.reasoning.empty()) {
        const std::string fence = fenceFor(reply.reasoning);
        text = "[The model wrote only its reasoning, no answer. Its reasoning:]\n\n" + fence + "\n" + reply.reasoning +
               (reply.reasoning.back() == '\n' ? "" : "\n") + fence;
    }
    if (reply.finishReason == "length") {
        if (answered || !text.empty()) text += "\n\n";
        text += cutNote(reply, maxTokens, window);
    }
    return text;
}

ErrorFacts errorFactsOfBody(std::string_view body) {
    ChatReply reply = parseCompletion(body);
    return reply.errorFacts;
}
