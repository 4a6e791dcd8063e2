#pragma once
// GET /api/start-folder: the folder the agent was started with (its argument or the
// path of its quorven:// link), which the studio opens as it loads.
#include "server/context.hpp"
#include "http/http_types.hpp"

void handleStartFolder(const Request& request, Reply& reply, Context& context);
