#pragma once
// GET /api/terminal/socket[?id=ID][&cols=C&rows=R], a WebSocket: a shell on a
// pseudo-terminal in the project root (a new one, or the one of that id, found again
// after a reload). The agent sends {"type":"ready","id"} first, the shell's output
// as binary messages, {"type":"exit","exit"} when it ends, or {"type":"gone"} or
// {"type":"refused","reason"} and closes. The page sends {"type":"input","data"}
// and {"type":"resize","cols","rows"}.
#include <memory>

#include "http/web_socket.hpp"
#include "context/context.hpp"

std::shared_ptr<SocketHandler> openTerminalSocket(const Request& request, const std::shared_ptr<SocketPeer>& peer,
                                                  Context& context);
