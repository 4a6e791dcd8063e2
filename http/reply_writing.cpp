#include "http/reply_writing.hpp"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <charconv>
#include <stdexcept>

#include "http/mime_sniff.hpp"

namespace http = boost::beast::http;

namespace {

// Replies without a type are labelled from their first bytes, as browsers would.
void labelContent(Reply& reply) {
    if (!reply.findHeader("Content-Type") && reply.bodySize() > 0)
        reply.setHeader("Content-Type", sniffContentType(reply.bodyBytes()));
}

// The head as Beast writes it for the reply's status and headers, with the body's
// length, or chunked, or (a status that carries no body) neither.
std::string shapedHead(const RawRequest& raw, const Reply& reply, bool keepAlive,
                       std::optional<std::uint64_t> length, bool chunked) {
    http::response<http::empty_body> response;
    response.result(reply.status);
    response.version(raw.version());
    for (const auto& [name, value] : reply.headers()) response.set(name, value);
    response.keep_alive(keepAlive);
    if (length) response.content_length(*length);
    if (chunked) response.chunked(true);
    http::response_serializer<http::empty_body> serializer{response};
    serializer.split(true);
    std::string head;
    boost::system::error_code error;
    while (!error && !serializer.is_header_done()) {
        serializer.next(error, [&](boost::system::error_code&, const auto& buffers) {
            for (const auto buffer : boost::beast::buffers_range_ref(buffers))
                head.append(static_cast<const char*>(buffer.data()), buffer.size());
            serializer.consume(boost::asio::buffer_size(buffers));
        });
    }
    return head;
}

// For the replies that carry no body (1xx, 204, 304), Beast frames nothing.
bool carriesNoBody(unsigned status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

bool MemoryReply::make(const RawRequest& raw, Reply& reply, bool keepAlive) {
    auto* text = std::get_if<std::string>(&reply.body);
    auto* carried = std::get_if<std::string_view>(&reply.body);
    auto* pieces = std::get_if<TextPieces>(&reply.body);
    if (!text && !carried && !pieces) return false;
    labelContent(reply);
    buffers_.clear();
    head_ = directReplyHead(raw, reply, keepAlive, reply.bodySize());
    if (head_) {
        const auto head = head_->buffers();
        buffers_.assign(head.begin(), head.end());
    } else {
        // A body where the status allows none is a handler's fault, refused as Beast would.
        if (carriesNoBody(reply.status) && reply.bodySize() > 0) throw std::invalid_argument("invalid response body");
        shapedHead_ = shapedHead(raw, reply, keepAlive,
                                 carriesNoBody(reply.status) ? std::nullopt : std::optional(reply.bodySize()), false);
        buffers_.emplace_back(shapedHead_.data(), shapedHead_.size());
    }
    if (raw.method() == http::verb::head) return true;
    if (text) buffers_.emplace_back(text->data(), text->size());
    if (carried) buffers_.emplace_back(carried->data(), carried->size());
    if (pieces)
        for (const auto& piece : *pieces) buffers_.emplace_back(piece.data(), piece.size());
    return true;
}

std::string replyHead(const RawRequest& raw, Reply& reply, bool keepAlive, std::optional<std::uint64_t> length) {
    labelContent(reply);
    if (length)
        if (auto head = directReplyHead(raw, reply, keepAlive, *length)) return head->text();
    return shapedHead(raw, reply, keepAlive, length, !length);
}

ChunkFrame chunkFrame(std::string_view bytes) {
    ChunkFrame frame{};
    auto [end, error] = std::to_chars(frame.size, frame.size + sizeof frame.size - 2, bytes.size(), 16);
    (void)error;  // 18 hex digits hold any size
    end[0] = '\r';
    end[1] = '\n';
    frame.sizeLength = static_cast<std::size_t>(end + 2 - frame.size);
    frame.bytes = bytes;
    return frame;
}
