#pragma once
// Writing a reply to the client, in whichever form the handler made its body.
// These write as the connection's own step, on a thread that may block.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>

#include "http/http_types.hpp"

// Sends `reply` (its head only for HEAD); false when the client could not be written to.
// A produced body's piece the client takes nothing of for `stall` ends the reply.
bool writeReply(boost::asio::ip::tcp::socket& socket, const RawRequest& raw, Reply& reply, bool keepAlive,
                std::chrono::milliseconds stall);

// The answer to a request that cannot be parsed; the connection then ends.
void badRequest(boost::asio::ip::tcp::socket& socket);
