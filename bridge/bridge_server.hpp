#pragma once
// The bridge's listeners: loopback only, IPv4 and (where there is one) IPv6, one
// thread per connection as in the agent.
#include <string>

#include "bridge/prompt_exchange.hpp"

// Returns only when the IPv4 listener cannot be had, with the reason.
std::string serveBridge(BridgeContext& context);
