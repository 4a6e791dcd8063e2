#pragma once
// Writing a reply to the client, in whichever form the handler made its body. A reply
// held in memory goes out in one asynchronous write (MemoryReply); the others (a file
// from the cache, a body produced while it goes out, the rarer heads Beast shapes) are
// written as the connection's step on the pool, each wait for the client bounded.
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <optional>
#include <vector>

#include "http/http_types.hpp"
#include "http/reply_head.hpp"

// The bytes of a reply held in memory (text made for it, carried bytes, text in pieces),
// as the buffers of one write; valid while the reply and this object are, unmoved.
class MemoryReply {
public:
    // False for a reply of another kind, or whose head Beast's own rules shape.
    bool make(const RawRequest& raw, Reply& reply, bool keepAlive);
    const std::vector<boost::asio::const_buffer>& buffers() const { return buffers_; }

private:
    std::optional<DirectReplyHead> head_;
    std::vector<boost::asio::const_buffer> buffers_;
};

// Sends `reply` (its head only for HEAD); false when the client could not be written to.
// A produced body's piece the client takes nothing of for `stall` ends the reply.
bool writeReply(boost::asio::ip::tcp::socket& socket, const RawRequest& raw, Reply& reply, bool keepAlive,
                std::chrono::milliseconds stall);

// The answer to a request that cannot be parsed; the connection then ends.
void badRequest(boost::asio::ip::tcp::socket& socket);
