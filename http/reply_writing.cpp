#include "http/reply_writing.hpp"

#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <array>
#include <memory>
#include <vector>

#include "platform/streamed_file.hpp"
#include "http/mime_sniff.hpp"
#include "http/reply_head.hpp"
#include "http/timed_write.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

template <class Body>
void fillHeaders(http::response<Body>& response, const RawRequest& raw, const Reply& reply, bool keepAlive) {
    response.result(reply.status);
    response.version(raw.version());
    for (const auto& [name, value] : reply.headers()) response.set(name, value);
    response.keep_alive(keepAlive);
}

template <class Body>
bool send(tcp::socket& socket, http::response<Body>& response, bool headOnly) {
    boost::system::error_code error;
    response.prepare_payload();
    if (headOnly) {
        http::response_serializer<Body> serializer{response};
        http::write_header(socket, serializer, error);
    } else {
        http::write(socket, response, error);
    }
    return !error;
}

// The head, then each piece as a chunk as soon as the handler produces it. A piece the
// client takes nothing of for `stall` ends the reply (the handler is told the client
// is gone), so a client that stops reading cannot hold what is producing it.
bool writeProducedReply(tcp::socket& socket, const RawRequest& raw, const Reply& reply, const ProducedBody& produce,
                        bool keepAlive, bool headOnly, milliseconds stall) {
    http::response<http::empty_body> response;
    fillHeaders(response, raw, reply, keepAlive);
    response.chunked(true);
    http::response_serializer<http::empty_body> serializer{response};
    boost::system::error_code error;
    http::write_header(socket, serializer, error);
    if (error) return false;
    if (headOnly) return true;
    bool writable = true;
    produce([&](std::string_view piece) {
        if (writable && !piece.empty()) {
            writable = writeWithin(socket, http::make_chunk(asio::const_buffer(piece.data(), piece.size())), stall);
        }
        return writable;
    });
    return writable && writeWithin(socket, http::make_chunk_last(), stall);
}

// Every byte of `buffers`, in as few writes as the socket takes (one for a small reply).
template <class Buffers>
bool writeAll(tcp::socket& socket, const Buffers& buffers) {
    boost::beast::buffers_suffix<Buffers> rest(buffers);
    boost::system::error_code error;
    while (asio::buffer_size(rest) > 0) {
        rest.consume(socket.write_some(rest, error));
        if (error) return false;
    }
    return true;
}

// The reply with its head made directly (see directReplyHead), the body bytes gathered
// behind it into the same write; false when the reply is not one of that kind.
bool writeWithDirectHead(tcp::socket& socket, const RawRequest& raw, const Reply& reply, bool keepAlive,
                         bool headOnly, std::string_view body, bool& written) {
    auto head = directReplyHead(raw, reply, keepAlive, body.size());
    if (!head) return false;
    const auto [start, lines, end] = head->buffers();
    const std::size_t bodySize = headOnly ? 0 : body.size();
    const std::array<asio::const_buffer, 4> all{start, lines, end, asio::buffer(body.data(), bodySize)};
    written = writeAll(socket, all);
    return true;
}

// Replies without a type are labelled from their first bytes, as browsers would.
void labelContent(Reply& reply) {
    if (!reply.findHeader("Content-Type") && reply.bodySize() > 0)
        reply.setHeader("Content-Type", sniffContentType(reply.bodyBytes()));
}

}  // namespace

bool MemoryReply::make(const RawRequest& raw, Reply& reply, bool keepAlive) {
    auto* text = std::get_if<std::string>(&reply.body);
    auto* carried = std::get_if<std::string_view>(&reply.body);
    auto* pieces = std::get_if<TextPieces>(&reply.body);
    if (!text && !carried && !pieces) return false;
    labelContent(reply);
    head_ = directReplyHead(raw, reply, keepAlive, reply.bodySize());
    if (!head_) return false;
    const auto head = head_->buffers();
    buffers_.assign(head.begin(), head.end());
    if (raw.method() == http::verb::head) return true;
    if (text) buffers_.emplace_back(text->data(), text->size());
    if (carried) buffers_.emplace_back(carried->data(), carried->size());
    if (pieces)
        for (const auto& piece : *pieces) buffers_.emplace_back(piece.data(), piece.size());
    return true;
}

bool writeReply(tcp::socket& socket, const RawRequest& raw, Reply& reply, bool keepAlive,
                milliseconds stall) {
    const bool headOnly = raw.method() == http::verb::head;
    if (auto* produced = std::get_if<ProducedBody>(&reply.body))
        return writeProducedReply(socket, raw, reply, *produced, keepAlive, headOnly, stall);
    labelContent(reply);
    if (auto* streamed = std::get_if<std::shared_ptr<platform::StreamedFile>>(&reply.body)) {
        // The head goes out alone; the bytes follow from the file cache, never copied into memory.
        http::response<http::empty_body> response;
        fillHeaders(response, raw, reply, keepAlive);
        response.content_length((*streamed)->size());
        http::response_serializer<http::empty_body> serializer{response};
        boost::system::error_code error;
        http::write_header(socket, serializer, error);
        return !error && (headOnly || (*streamed)->sendTo(socket, stall));
    }
    if (auto* pieces = std::get_if<TextPieces>(&reply.body)) {
        // One write of every piece as it is, so a large reply is never gathered into one string.
        http::response<http::empty_body> response;
        fillHeaders(response, raw, reply, keepAlive);
        response.content_length(reply.bodySize());
        http::response_serializer<http::empty_body> serializer{response};
        boost::system::error_code error;
        http::write_header(socket, serializer, error);
        if (error || headOnly) return !error;
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(pieces->size());
        for (const auto& piece : *pieces) buffers.emplace_back(piece.data(), piece.size());
        asio::write(socket, buffers, error);
        return !error;
    }
    bool written = false;
    if (auto* carried = std::get_if<std::string_view>(&reply.body)) {
        if (writeWithDirectHead(socket, raw, reply, keepAlive, headOnly, *carried, written)) return written;
        http::response<http::span_body<const char>> response;
        fillHeaders(response, raw, reply, keepAlive);
        response.body() = {carried->data(), carried->size()};
        return send(socket, response, headOnly);
    }
    auto& text = std::get<std::string>(reply.body);
    if (writeWithDirectHead(socket, raw, reply, keepAlive, headOnly, text, written)) return written;
    http::response<http::string_body> response;
    fillHeaders(response, raw, reply, keepAlive);
    response.body() = std::move(text);
    return send(socket, response, headOnly);
}

void badRequest(tcp::socket& socket) {
    boost::system::error_code error;
    static constexpr std::string_view text =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad "
        "Request";
    asio::write(socket, asio::buffer(text.data(), text.size()), error);
}

