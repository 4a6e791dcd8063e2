#pragma once
#include "exec/command_request.hpp"
#include "server/context.hpp"
#include "http/http_types.hpp"

// POST /api/exec/run: runs a command line in the project root through a script file.
void handleRun(const CommandRequest& body, const Request& request, Reply& reply, Context& context);
