#pragma once
// The file-service routes, one handler each.
#include "server/context.hpp"
#include "server/http_types.hpp"

void handleTree(const Request& request, Reply& reply, Context& context);
void handleRead(const Request& request, Reply& reply, Context& context);
void handleWrite(const Request& request, Reply& reply, Context& context);
void handleHome(const Request& request, Reply& reply, Context& context);
void handleBrowse(const Request& request, Reply& reply, Context& context);
void handleChdir(const Request& request, Reply& reply, Context& context);
void handleMkdir(const Request& request, Reply& reply, Context& context);
