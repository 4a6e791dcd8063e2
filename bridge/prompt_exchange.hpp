#pragma once
// POST /api/v1/prompt: the studio's prompt to the model server and its answer back.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge_settings.hpp"
#include "bridge/chat_reply.hpp"
#include "bridge/upstream_address.hpp"
#include "bridge/upstream_state.hpp"

struct BridgeContext {
    const BridgeSettings& settings;
    const std::optional<UpstreamAddress>& upstream;  // empty when the settings name none usable
    UpstreamWatch& watch;
};

// A JSON body in pieces, sent one after another (a long answer is never joined).
using JsonPieces = std::vector<std::string>;

struct PromptOutcome {
    unsigned status = 200;
    JsonPieces body;
    bool clientGone = false;
};

// The chat request sent upstream: one user message, streamed, with a token limit.
std::string chatRequestBody(std::string_view model, std::string_view message, long maxTokens);

// The studio's reply: {"result","model","finish_reason","usage"}. A reply cut by the
// token limit says so at its end. The answer's pieces are moved into the body.
JsonPieces promptReplyBody(ChatReply& reply, long maxTokens);

// True when the upstream counted far fewer prompt tokens than a prompt of this size
// holds: the server cut it to fit its context window.
bool promptLooksCut(std::size_t promptBytes, std::int64_t promptTokens);

// The studio's request: {"prompt", "tenant_id"}.
struct PromptRequest {
    std::string prompt;
    std::string tenant;
};

// Returns the message for the studio when the body is not a prompt.
std::optional<std::string> decodeBody(std::string_view body, PromptRequest& record);

PromptOutcome answerPrompt(BridgeContext& context, const PromptRequest& request,
                           const std::function<bool()>& clientGone);
