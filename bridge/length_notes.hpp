#pragma once
// What the bridge tells the studio when the model's room ran out: a prompt refused
// as longer than the model's window, an answer cut by the window or by the token
// limit, and an answer that is only the model's reasoning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/chat_reply.hpp"

// True when the server's error says the prompt does not fit the model's window
// (llama.cpp's exceed_context_size_error, vLLM's "maximum context length", …).
bool refusedForLength(std::string_view message, const ErrorFacts& facts);

// The studio's message for such a refusal: the counts where known, what to do, and
// the server's own words.
std::string lengthRefusalMessage(std::string_view said, const ErrorFacts& facts, std::optional<std::int64_t> window);

// The plain text that goes after the answer's own: the model's reasoning, marked,
// when it wrote no answer; why the reply stopped, when it was cut. Empty otherwise.
std::string closingText(const ChatReply& reply, long maxTokens, std::optional<std::int64_t> window);

// The length-related facts of a whole error body.
ErrorFacts errorFactsOfBody(std::string_view body);
