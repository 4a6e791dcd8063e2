#pragma once
// GET /api/status/socket, a WebSocket: sends the agent's state ({"root": the project
// folder}) as a text message when it opens and again for every message its client
// sends, so a page can follow the agent without asking over HTTP each time.
#include <memory>

#include "http/web_socket.hpp"
#include "context/context.hpp"

std::shared_ptr<SocketHandler> openStatusSocket(const Request& request, const std::shared_ptr<SocketPeer>& peer,
                                                Context& context);
