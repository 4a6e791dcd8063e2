#pragma once
// The prompt route's answer as server-sent events, for a studio that asks with
// `Accept: text/event-stream`: the answer's text as it arrives, then its facts.
//   event: text   data: {"text":"…"}                 (a piece of the answer, in order)
//   event: done   data: {"model","finish_reason","usage"} and, for a conversation,
//                 {"tools","tool_calls","note"} (see answerFacts)
//   event: error  data: {"status":502,"error":{"message":"…"}}   (instead of done)
// A studio that goes away ends the upstream request too.
#include <functional>
#include <string_view>

#include "bridge/prompt_exchange.hpp"
#include "http/http_types.hpp"

// True when the Accept header asks for the event stream.
bool wantsEventStream(std::string_view accept);

ProducedBody promptEventStream(BridgeContext& context, PreparedPrompt prepared, std::function<bool()> clientGone);
