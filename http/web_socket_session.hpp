#pragma once
// An admitted upgrade request's connection from the handshake on (web_socket.hpp says
// what a route's handler sees).
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

#include "http/blocking_pool.hpp"
#include "http/http_types.hpp"
#include "http/web_socket.hpp"

// Makes the route's handler for the open socket (the route's action).
using SocketOpening =
    std::function<std::shared_ptr<SocketHandler>(const Request&, const std::shared_ptr<SocketPeer>&)>;

// What of the upgrade request the route's action is given, besides its head.
struct UpgradeTarget {
    std::string method;
    std::string path;
    std::string query;
};

// Answers the handshake on `socket` (its executor the connection's strand) and serves
// the socket until it closes. `owner` is held as long as the socket is served.
void serveWebSocket(boost::asio::ip::tcp::socket socket, RawRequest upgrade, UpgradeTarget target,
                    SocketOpening open, BlockingPool& pool, const SocketLimits& limits, std::shared_ptr<void> owner);
