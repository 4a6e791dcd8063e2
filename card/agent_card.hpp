#pragma once
#include <string>

#include "context/context.hpp"
#include "http/http_types.hpp"

// The discovery document other agents read at /.well-known/agent-card.json.
const std::string& agentCardJson();

void handleAgentCard(const Request& request, Reply& reply, Context& context);
