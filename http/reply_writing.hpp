#pragma once
// The bytes of a reply, in whichever form the handler made its body, for the
// connection's asynchronous writes: a reply held in memory as the buffers of one
// write (MemoryReply), the head of a file sent from the cache or of a body produced
// while it goes out (replyHead), each piece of such a body as a chunk.
#include <boost/asio/buffer.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.hpp"
#include "http/reply_head.hpp"

// The bytes of a reply held in memory (text made for it, carried bytes, text in pieces),
// as the buffers of one write; valid while the reply and this object are, unmoved.
class MemoryReply {
public:
    // False for a reply of another kind (a file sent from the cache, a produced body).
    bool make(const RawRequest& raw, Reply& reply, bool keepAlive);
    const std::vector<boost::asio::const_buffer>& buffers() const { return buffers_; }

private:
    std::optional<DirectReplyHead> head_;
    std::string shapedHead_;  // a head Beast's own rules shape (see directReplyHead)
    std::vector<boost::asio::const_buffer> buffers_;
};

// The head of a reply whose body is sent apart: `length` bytes of it, or chunked
// without a length. Replies without a type are labelled from their first bytes.
std::string replyHead(const RawRequest& raw, Reply& reply, bool keepAlive, std::optional<std::uint64_t> length);

// One piece of a chunked body as its three parts: size line, bytes, line end.
struct ChunkFrame {
    char size[20];
    std::size_t sizeLength;
    std::string_view bytes;
    static constexpr std::string_view end = "\r\n";
};
ChunkFrame chunkFrame(std::string_view bytes);
// The end of a chunked body.
inline constexpr std::string_view lastChunk = "0\r\n\r\n";

// The answer to a request that cannot be parsed; the connection then ends.
inline constexpr std::string_view badRequestText =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad "
    "Request";
