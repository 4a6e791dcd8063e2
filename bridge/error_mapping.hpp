#pragma once
// How the bridge's failures reach the studio, which shows "API returned N" and the
// message of a JSON error body: statuses that say what happened, and messages that
// say what to do about it.
#include <string>
#include <string_view>

#include "bridge/bridge_settings.hpp"
#include "bridge/upstream_client.hpp"

struct BridgeError {
    unsigned status;
    std::string message;
};

// A failure to talk to the model server at all (nothing to do with its answer).
BridgeError exchangeError(const ExchangeOutcome& outcome, const std::string& upstream, const TimeLimits& limits);

// The model server answered with a status outside 2xx and this message.
BridgeError upstreamStatusError(unsigned status, std::string_view message);

// The message that tells the user no model server was found there.
std::string noModelServerMessage(const std::string& upstream);

// `text` with every appearance of the key blotted out, so that a message never echoes it.
std::string withoutSecret(std::string text, std::string_view key);

// {"error":{"message":…}}
std::string errorBody(std::string_view message);
