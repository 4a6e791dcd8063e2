#pragma once
// A route that upgrades to a WebSocket. Its row in the route table names a SocketAction
// instead of a plain action; the table's gate (host, origin, token, method) is applied
// to the upgrade request before the handshake, exactly as to any request, and a
// refused upgrade gets the program's refusal as an HTTP reply.
//
// Once the handshake is done the action runs (on the blocking pool) with the upgrade
// request and the open socket's SocketPeer, and returns its SocketHandler, or nothing
// to close the socket at once:
//
//     struct Echo : SocketHandler {
//         std::shared_ptr<SocketPeer> peer;
//         void onMessage(std::string_view message, bool binary) override {
//             binary ? peer->sendBinary(std::string(message)) : peer->sendText(std::string(message));
//         }
//         void onClose() override {}
//     };
//     std::shared_ptr<SocketHandler> openEcho(const Request&, const std::shared_ptr<SocketPeer>& peer, Context&) {
//         auto echo = std::make_shared<Echo>();
//         echo->peer = peer;
//         return echo;
//     }
//     ... {"/api/echo", Accepts{Callers::Studio, Methods::ReadOnly, Token::Required}, openEcho} ...
//
// The handler's calls run on the blocking pool, one at a time and in order: the next
// message is not read before onMessage has returned, so a handler that takes its time
// holds back its client (each message is at most SocketLimits::maxMessage bytes; a larger
// one closes the socket with 1009). onClose comes once, last, whichever side closed.
// The peer's methods may be called from any thread, also after the close (they then
// do nothing and return false). The socket pings its client when quiet and is closed
// when nothing at all comes for the idle time; a client that reads nothing while
// messages for it pile up beyond SocketLimits::maxQueued bytes is let go (1008).
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

class SocketPeer {
public:
    virtual ~SocketPeer() = default;
    // Queue a message for the client; false when the socket is closed or its client reads too slowly.
    virtual bool sendText(std::string text) = 0;
    virtual bool sendBinary(std::string bytes) = 0;
    // Closes normally (1000) once what was queued has gone out.
    virtual void close() = 0;
    virtual bool closed() const = 0;
};

class SocketHandler {
public:
    virtual ~SocketHandler() = default;
    virtual void onMessage(std::string_view message, bool binary) = 0;
    virtual void onClose() = 0;
};

struct SocketLimits {
    std::size_t maxMessage;
    std::size_t maxQueued;
    std::chrono::milliseconds handshakeTimeout;
    std::chrono::milliseconds idleTimeout;
};
