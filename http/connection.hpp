#pragma once
// One client connection, served as a sequence of asynchronous steps: wait for a
// head, pass it through the program's routes, take its body as it comes, act and
// reply, then wait for the next request. Waiting costs no thread; the steps that may
// block (the action and its reply's writing, a streamed body's handling) run on the
// blocking pool and resume on the connection's strand, so the event loops only wait.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

#include "http/connection_registry.hpp"
#include "http/routes.hpp"
#include "http/web_socket.hpp"
#include "http/blocking_pool.hpp"

struct ServingLimits {
    std::uint64_t maxBody;
    std::chrono::milliseconds headTimeout;
    std::chrono::milliseconds idleTimeout;
    SocketLimits sockets;
};

// What every connection of a listener shares.
struct Serving {
    const Routes& routes;
    ConnectionRegistry& registry;
    BlockingPool& pool;
    ServingLimits limits;
};

// Serves a connection accepted at `accepted` until it ends. The socket's executor
// must be a strand of its own: the connection's steps are never run at once.
void serveConnection(boost::asio::ip::tcp::socket socket, Serving& serving,
                     std::chrono::steady_clock::time_point accepted);
