#pragma once
// The bridge's route table: /health and /api/v1/prompt, behind the gate both
// programs share (its own port's loopback names, the studio's origin or no page,
// preflights granted to the studio), with JSON refusals.
#include "bridge/prompt_exchange.hpp"
#include "http/route_table.hpp"

class BridgeRoutes : public RouteTable<BridgeContext> {
public:
    explicit BridgeRoutes(BridgeContext& context);
};
