/*
 * Accepts loopback connections and gives each a detached thread that reads requests, hands them to
 * the router and writes the replies, one after another. Reads, writes and accepts block, so the
 * io_context is never run. A connection ends when a read or write fails, a target is refused, or
 * the reply or the request asks for it. The threads share the router by reference, so it must
 * outlive them.
 */
#include "server/http_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/pct_string_view.hpp>
#include <chrono>
#include <thread>

#include "platform/listener.hpp"
#include "platform/socket_watch.hpp"
#include "platform/streamed_file.hpp"
#include "server/mime_sniff.hpp"
#include "server/request_body.hpp"
#include "server/settings.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Large enough for any real browser's headers; beyond it the connection ends.
constexpr std::uint32_t headerLimit = 64 * 1024;

// The version is set before keep_alive, which words the Connection header by it: staying open is
// the default in HTTP/1.1 but must be stated in HTTP/1.0.
template <class Body>
void fillHeaders(http::response<Body>& response, const RawRequest& raw, const Reply& reply) {
    response.result(reply.status);
    response.version(raw.version());
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.keep_alive(raw.keep_alive());
}

template <class Body>
bool send(tcp::socket& socket, http::response<Body>& response, bool headOnly) {
    boost::system::error_code error;
    // Sets Content-Length from the body, for HEAD as well, so its head states the length although
    // no body follows.
    response.prepare_payload();
    if (headOnly) {
        http::response_serializer<Body> serializer{response};
        http::write_header(socket, serializer, error);
    } else {
        http::write(socket, response, error);
    }
    return !error;
}

// Picks the first form that applies: streamed, borrowed, then owned. An owned body is moved out,
// so a reply can be written only once; borrowed bytes must stay alive until this returns. False
// means the connection can't be used further.
bool writeReply(tcp::socket& socket, const RawRequest& raw, Reply& reply) {
    // Replies without a type are labelled from their first bytes, as browsers would.
    if (!reply.findHeader("Content-Type") && reply.bodySize() > 0)
        reply.setHeader("Content-Type", sniffContentType(reply.bodyIsBorrowed ? reply.borrowedBody : reply.body));
    const bool headOnly = raw.method() == http::verb::head;
    if (reply.streamedBody) {
        // The head goes out alone; the bytes follow from the file cache, never copied into memory.
        http::response<http::empty_body> response;
        fillHeaders(response, raw, reply);
        // Set by hand because the response's own body type is empty. The client counts this many
        // bytes before it looks for the next reply.
        response.content_length(reply.streamedBody->size());
        http::response_serializer<http::empty_body> serializer{response};
        boost::system::error_code error;
        http::write_header(socket, serializer, error);
        return !error && (headOnly || reply.streamedBody->sendTo(socket));
    }
    if (reply.bodyIsBorrowed) {
        http::response<http::span_body<const char>> response;
        fillHeaders(response, raw, reply);
        response.body() = {reply.borrowedBody.data(), reply.borrowedBody.size()};
        return send(socket, response, headOnly);
    }
    http::response<http::string_body> response;
    fillHeaders(response, raw, reply);
    response.body() = std::move(reply.body);
    return send(socket, response, headOnly);
}

// Cuts at the first "?" before decoding, so an escaped "%3F" stays in the path: "/a%20b?x=%31"
// gives "/a b" and "x=%31". The query stays encoded, since decoding it here would blur its "&" and
// "=" separators. Targets not starting with "/" are refused.
bool splitTarget(std::string_view target, std::string& path, std::string& query) {
    if (target.empty() || target.front() != '/') return false;
    auto mark = target.find('?');
    std::string_view rawPath = target.substr(0, mark);
    query = mark == std::string_view::npos ? std::string() : std::string(target.substr(mark + 1));
    auto checked = boost::urls::make_pct_string_view(rawPath);
    if (checked.has_error()) return false;
    path = checked->decode();
    return true;
}

// The text has no Content-Length, so its end is marked by the close; callers must leave the loop
// afterwards.
void badRequest(tcp::socket& socket) {
    boost::system::error_code error;
    static constexpr std::string_view text =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad "
        "Request";
    asio::write(socket, asio::buffer(text.data(), text.size()), error);
}

void serveConnection(tcp::socket socket, const Router& router) {
    boost::system::error_code error;
    socket.set_option(tcp::no_delay(true), error);
    // Outlives the single request, because a read may already take in the start of the next one; a
    // new buffer each round would lose those bytes.
    boost::beast::flat_buffer buffer;
    for (;;) {
        // A parser takes one message only, hence a new one each round.
        http::request_parser<RequestBody> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(boost::none);  // files are written whole, whatever their size
        // The head is read on its own so that an expected "100 Continue" can go out before the
        // body is awaited.
        http::read_header(socket, buffer, parser, error);
        if (!error && boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            // Clients that ask first (curl with large bodies) would otherwise stall before sending.
            http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
            http::write(socket, proceed, error);
        }
        if (!error) http::read(socket, buffer, parser, error);
        if (error) {
            // A client that simply hung up gets no answer; other failures, such as a malformed or
            // oversized head, are answered with 400.
            if (error != http::error::end_of_stream && error != asio::error::eof &&
                error != asio::error::connection_reset)
                badRequest(socket);
            break;
        }
        auto parsed = parser.release();
        RawRequest raw(std::move(parsed.base()), std::move(parsed.body()));
        std::string path, query;
        if (!splitTarget(raw.target(), path, query)) {
            badRequest(socket);
            break;
        }
        // The callback holds the socket by reference, so it must not be called after this
        // connection has ended.
        Request request{raw, std::string(raw.method_string()), std::move(path), std::move(query),
                        [&socket] { return platform::peerHasGone(socket); }};
        Reply reply;
        router.dispatch(request, reply);
        // The order matters: a dropped connection gets no reply at all, and keep-alive counts only
        // once the reply has been written.
        if (reply.dropConnection || !writeReply(socket, raw, reply) || !raw.keep_alive()) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, error);
    socket.close(error);
}

// Whatever one request throws (memory running out for a huge body or reply) ends
// that connection only, never the whole agent.
void serveGuarded(tcp::socket socket, const Router& router) {
    // An exception leaving a thread's function would terminate the process. The socket has been
    // moved into serveConnection, so unwinding closes it.
    try {
        serveConnection(std::move(socket), router);
    } catch (const std::exception&) {
    }
}

}  // namespace

// Returns only when open, bind or listen fails, with the failed step in the text; a failed accept
// is retried.
std::string serveForever(const Router& router) {
    asio::io_context io;
    tcp::acceptor acceptor(io);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), agentPort);
    boost::system::error_code error;
    const std::string where = "listen tcp 127.0.0.1:" + std::to_string(agentPort) + ": ";
    acceptor.open(endpoint.protocol(), error);
    if (error) return where + "socket: " + error.message();
    platform::prepareListener(acceptor);
    acceptor.bind(endpoint, error);
    if (error) return where + "bind: " + error.message();
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return where + "listen: " + error.message();
    for (;;) {
        // A new socket each round, as the previous one was moved into its thread.
        tcp::socket socket(io);
        acceptor.accept(socket, error);
        if (error) {
            // Out of descriptors or a connection aborted before it was taken: try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        try {
            std::thread(serveGuarded, std::move(socket), std::cref(router)).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this one connection is dropped, the listener goes on.
        }
    }
}
