#pragma once
// GET /api/start-folder: the folder the agent was started with (its argument), which
// the studio opens as it loads, or the one its quorven:// link asks for, which the
// studio opens only once the user says so.
#include "context/context.hpp"
#include "http/http_types.hpp"

void handleStartFolder(const Request& request, Reply& reply, Context& context);
