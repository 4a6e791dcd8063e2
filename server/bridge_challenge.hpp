#pragma once
#include "context/context.hpp"
#include "http/http_types.hpp"

// GET /api/bridge/challenge: a fresh challenge, the answer the user's own bridge gives
// to it, and the ticket that bridge takes with a prompt (see pairing/pairing_proof.hpp).
// 503 with the reason when the key cannot be had.
void handleBridgeChallenge(const Request& request, Reply& reply, Context& context);
