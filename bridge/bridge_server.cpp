/*
 * Blocking HTTP over loopback sockets, with one detached thread per connection. serveBridge binds
 * the listeners and runs an accept loop on each; an accepted socket moves into its own thread,
 * which reads a request, hands it to routeBridgeRequest and writes the reply, round after round
 * until the connection ends. One BridgeContext is shared by reference among these threads, so it
 * must outlive them.
 */
#include "bridge/bridge_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge/bridge_routes.hpp"
#include "platform/listener.hpp"
#include "platform/socket_watch.hpp"
#include "http/console.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::uint32_t headerLimit = 64 * 1024;
// The studio's prompt carries the whole conversation; far beyond any context window.
constexpr std::uint64_t bodyLimit = 32 * 1024 * 1024;

// Written by hand because no complete request exists to answer. The zero length and the close tell
// the client that nothing follows; a failed write is ignored, as the caller ends the connection
// anyway.
void answerMalformed(tcp::socket& socket, unsigned status) {
    const std::string text = "HTTP/1.1 " + std::to_string(status) +
                             (status == 413 ? " Payload Too Large" : " Bad Request") +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    boost::system::error_code ignored;
    asio::write(socket, asio::buffer(text), ignored);
}

void serveConnection(tcp::socket socket, BridgeContext& context) {
    boost::system::error_code error;
    // Head and body go out in separate writes; with Nagle's algorithm on, a small body could wait
    // until the head is acknowledged.
    socket.set_option(tcp::no_delay(true), error);
    boost::beast::flat_buffer buffer;
    for (;;) {
        // A parser takes one message, so each round makes a new one, while the buffer outlives the
        // rounds: a read may already have taken in bytes of the next request.
        http::request_parser<http::string_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(bodyLimit);
        http::read(socket, buffer, parser, error);
        if (error) {
            // A body over the limit gets 413. A client that closes between requests or resets the
            // connection gets no answer, and other read failures get 400.
            if (error == http::error::body_limit) answerMalformed(socket, 413);
            else if (error != http::error::end_of_stream && error != asio::error::eof &&
                     error != asio::error::connection_reset)
                answerMalformed(socket, 400);
            break;
        }
        const BridgeRequest& request = parser.get();
        BridgeReply reply = routeBridgeRequest(context, request, [&socket] { return platform::peerHasGone(socket); });
        if (reply.drop) break;
        // The head, then the body's pieces in one write: a long answer is never joined into one string.
        http::response<http::empty_body> response{static_cast<http::status>(reply.status), request.version()};
        for (const auto& [name, value] : reply.headers) response.set(name, value);
        std::vector<asio::const_buffer> pieces;
        std::size_t length = 0;
        for (const auto& piece : reply.body) {
            // These buffers only point into reply.body, which must stay unchanged until the write
            // below is over.
            pieces.emplace_back(piece.data(), piece.size());
            length += piece.size();
        }
        // A reply that may have no body (the preflight's 204) says no length either.
        if (reply.status >= 200 && reply.status != 204 && reply.status != 304) response.content_length(length);
        response.keep_alive(request.keep_alive());
        http::response_serializer<http::empty_body> serializer{response};
        http::write_header(socket, serializer, error);
        // A HEAD reply states the length of the body it leaves out.
        if (!error && request.method() != http::verb::head) asio::write(socket, pieces, error);
        if (error || !request.keep_alive()) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, error);
    socket.close(error);
}

void serveGuarded(tcp::socket socket, BridgeContext& context) {
    // An exception leaving a thread's function would end the whole program, so it stops here and
    // costs one connection.
    try {
        serveConnection(std::move(socket), context);
    } catch (const std::exception& error) {
        logLine(std::string("connection ended: ") + error.what());
    }
}

// Opens and binds; returns the reason when it cannot.
std::string openListener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (error) return "socket: " + error.message();
    if (endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
    platform::prepareListener(acceptor);
    acceptor.bind(endpoint, error);
    if (error) return "bind: " + error.message();
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return "listen: " + error.message();
    return "";
}

void acceptForever(tcp::acceptor& acceptor, asio::io_context& io, BridgeContext& context) {
    boost::system::error_code error;
    for (;;) {
        tcp::socket socket(io);
        acceptor.accept(socket, error);
        // A lasting failure, such as having no file descriptors left, would otherwise spin this
        // loop at full speed.
        if (error) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        try {
            std::thread(serveGuarded, std::move(socket), std::ref(context)).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this connection is dropped, the listener goes on.
        }
    }
}

}  // namespace

std::string serveBridge(BridgeContext& context) {
    asio::io_context io;
    tcp::acceptor v4(io), v6(io);
    const tcp::endpoint v4At(asio::ip::address_v4::loopback(), bridgePort);
    const tcp::endpoint v6At(asio::ip::address_v6::loopback(), bridgePort);
    // This return comes before any thread starts. The IPv6 thread refers to these locals, which
    // stay alive because the IPv4 loop below never returns.
    if (auto failed = openListener(v4, v4At); !failed.empty())
        return "listen tcp 127.0.0.1:" + std::to_string(bridgePort) + ": " + failed;
    if (auto failed = openListener(v6, v6At); !failed.empty())
        logLine("no IPv6 listener on [::1]:" + std::to_string(bridgePort) + " (" + failed + "); IPv4 only");
    else
        std::thread([&] { acceptForever(v6, io, context); }).detach();
    acceptForever(v4, io, context);
    return "";
}
