#pragma once
// The terminal panel's shells: each on a pseudo-terminal of its own, its output kept
// (the last 256 KiB) while no page shows it, so a page that reloads finds it again
// by its id within the keep time; after that, or when the agent ends, it is hung up.
// At most 8 at once.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "http/web_socket.hpp"

class TerminalSession;

namespace terminals {

// A new shell in `folder` shown to `peer`, or nothing with the failure's text.
std::shared_ptr<TerminalSession> open(const std::string& folder, int columns, int rows,
                                      const std::shared_ptr<SocketPeer>& peer, std::string& failure);
// The shell of that id shown to `peer` instead of any page before (what it printed
// meanwhile is sent first); nothing when there is no such shell any more.
std::shared_ptr<TerminalSession> attach(const std::string& id, const std::shared_ptr<SocketPeer>& peer);
// The page went: the shell is kept for the keep time.
void detach(const std::shared_ptr<TerminalSession>& session, const std::shared_ptr<SocketPeer>& peer);

void write(const std::shared_ptr<TerminalSession>& session, std::string_view bytes);
void resize(const std::shared_ptr<TerminalSession>& session, int columns, int rows);
const std::string& idOf(const std::shared_ptr<TerminalSession>& session);

// A terminal's columns or rows as asked, held between 2 and TERMINAL_SIZE_MAX.
int heldSize(std::int64_t asked);

}  // namespace terminals
