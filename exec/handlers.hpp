#pragma once
// The command routes, one action each; what each accepts is declared in the route table.
#include "exec/command_request.hpp"
#include "http/http_types.hpp"
#include "context/context.hpp"

// POST /api/exec/run: runs a command line in the project root through a script file.
void handleRun(const CommandRequest& body, const Request& request, Reply& reply, Context& context);

// POST /api/exec/stream: runs a command line as /api/exec/run does, but sends its
// output as it is produced (JSON lines), ends it at an optional time limit, and
// ends with a line that carries the exit text.
void handleStream(const StreamRequest& body, const Request& request, Reply& reply, Context& context);
