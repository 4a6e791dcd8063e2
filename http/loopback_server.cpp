#include "http/loopback_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/url/pct_string_view.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/listener.hpp"
#include "platform/socket_watch.hpp"
#include "platform/streamed_file.hpp"
#include "http/body_sink.hpp"
#include "http/connection_registry.hpp"
#include "http/mime_sniff.hpp"
#include "http/request_body.hpp"
#include "http/console.hpp"
#include "http/timed_stream.hpp"
#include "http/timed_write.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

// Large enough for any real browser's headers; beyond it the connection ends.
constexpr std::uint32_t headerLimit = 64 * 1024;

// After a refusal the rest of the body is read and dropped, up to these bounds,
// so that closing with unread bytes does not reset the connection before the
// client has read the refusal.
constexpr std::uint64_t drainBytes = 64ull << 20;
constexpr milliseconds drainTime{5000};

// A route that uses no body (and the carried files) takes no more than this of one;
// beyond it 413, on the head when the length is announced.
constexpr std::uint64_t unusedBodyLimit = 64 * 1024;

// While descriptors are out, how long the accept loop waits for an ended connection
// to give its descriptor back (or for anything to free one) before it tries again.
constexpr milliseconds descriptorWait{50};

// The most Beast reads from the socket at once while a body comes.
constexpr std::size_t bodyReadSize = 64 * 1024;

struct Limits {
    std::uint64_t maxBody;
    milliseconds headTimeout;
    milliseconds idleTimeout;
};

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
                        bool keepAlive, milliseconds stall) {
    http::response<http::empty_body> response;
    fillHeaders(response, raw, reply, keepAlive);
    response.chunked(true);
    http::response_serializer<http::empty_body> serializer{response};
    boost::system::error_code error;
    http::write_header(socket, serializer, error);
    if (error) return false;
    bool writable = true;
    produce([&](std::string_view piece) {
        if (writable && !piece.empty()) {
            writable = writeWithin(socket, http::make_chunk(asio::const_buffer(piece.data(), piece.size())), stall);
        }
        return writable;
    });
    return writable && writeWithin(socket, http::make_chunk_last(), stall);
}

bool writeReply(tcp::socket& socket, const RawRequest& raw, Reply& reply, bool keepAlive,
                milliseconds stall) {
    if (auto* produced = std::get_if<ProducedBody>(&reply.body))
        return writeProducedReply(socket, raw, reply, *produced, keepAlive, stall);
    // Replies without a type are labelled from their first bytes, as browsers would.
    if (!reply.findHeader("Content-Type") && reply.bodySize() > 0)
        reply.setHeader("Content-Type", sniffContentType(reply.bodyBytes()));
    const bool headOnly = raw.method() == http::verb::head;
    if (auto* streamed = std::get_if<std::shared_ptr<platform::StreamedFile>>(&reply.body)) {
        // The head goes out alone; the bytes follow from the file cache, never copied into memory.
        http::response<http::empty_body> response;
        fillHeaders(response, raw, reply, keepAlive);
        response.content_length((*streamed)->size());
        http::response_serializer<http::empty_body> serializer{response};
        boost::system::error_code error;
        http::write_header(socket, serializer, error);
        return !error && (headOnly || (*streamed)->sendTo(socket));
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
    if (auto* carried = std::get_if<std::string_view>(&reply.body)) {
        http::response<http::span_body<const char>> response;
        fillHeaders(response, raw, reply, keepAlive);
        response.body() = {carried->data(), carried->size()};
        return send(socket, response, headOnly);
    }
    http::response<http::string_body> response;
    fillHeaders(response, raw, reply, keepAlive);
    response.body() = std::move(std::get<std::string>(reply.body));
    return send(socket, response, headOnly);
}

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

void badRequest(tcp::socket& socket) {
    boost::system::error_code error;
    static constexpr std::string_view text =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad "
        "Request";
    asio::write(socket, asio::buffer(text.data(), text.size()), error);
}

// Ends a connection whose request was answered without its body being read: our
// side is closed for sending first, then what the client still sends is dropped
// (within bounds), so the reply is not lost to a reset.
void endAfterUnreadBody(tcp::socket& socket, TimedStream& stream, ConnectionRegistry::Slot& slot) {
    boost::system::error_code error;
    socket.shutdown(tcp::socket::shutdown_send, error);
    slot.receiving();  // may be ended to make room, like any connection that only waits
    stream.deadlineIn(drainTime);
    char sink[16 * 1024];
    for (std::uint64_t dropped = 0; !error && dropped < drainBytes;)
        dropped += stream.read_some(asio::buffer(sink), error);
}

// Errors of a connection that just ends, with nothing to answer.
bool quietEnd(const boost::system::error_code& error) {
    return error == http::error::end_of_stream || error == asio::error::eof ||
           error == asio::error::connection_reset || error == asio::error::timed_out ||
           error == asio::error::connection_aborted;
}

void serveConnection(tcp::socket& socket, const Routes& router, ConnectionRegistry& registry, const Limits& limits,
                     std::chrono::steady_clock::time_point accepted) {
    boost::system::error_code error;
    socket.set_option(tcp::no_delay(true), error);
    ConnectionRegistry::Slot slot(registry, socket, accepted);
    TimedStream stream(socket, slot);
    boost::beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        http::request_parser<RequestBody> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(boost::none);  // the limit is applied once the head is admitted
        // The first wait counts from the accept, which the slot already holds.
        if (!first) slot.waiting();
        stream.deadlineIn(first ? limits.headTimeout : limits.idleTimeout);
        http::read_header(stream, buffer, parser, error);
        stream.noDeadline();
        if (!error && !slot.serving()) break;
        if (error) {
            if (!quietEnd(error)) badRequest(socket);
            break;
        }
        const RawRequest& raw = parser.get();
        std::string path, query;
        if (!splitTarget(raw.target(), path, query)) {
            badRequest(socket);
            break;
        }
        Request request{raw, std::string(raw.method_string()), std::move(path), std::move(query),
                        [&socket] { return platform::peerHasGone(socket); }};
        Reply reply;
        Admission admission = router.admit(request, reply);
        const bool bodyUnread = !parser.is_done();
        const std::uint64_t bodyLimit = admission.takesBody ? limits.maxBody : unusedBodyLimit;
        if (!admission.refused && bodyUnread && parser.content_length() && *parser.content_length() > bodyLimit) {
            router.refuse(reply, 413, "Request body too large");
            admission.refused = true;
        }
        if (admission.refused) {
            const bool keepAlive = !bodyUnread && raw.keep_alive();
            if (writeReply(socket, raw, reply, keepAlive, limits.idleTimeout) && keepAlive) continue;
            if (bodyUnread) endAfterUnreadBody(socket, stream, slot);
            break;
        }
        // A body the route takes as it arrives goes to its sink; dropping the sink (on
        // any failure below) drops whatever it had started.
        std::unique_ptr<BodySink> sink = router.bodySink(admission, request);
        if (sink) parser.get().body().onBytes = [&sink](std::string_view bytes) { sink->take(bytes); };
        if (bodyUnread) {
            if (boost::beast::iequals(raw[http::field::expect], "100-continue")) {
                // Clients that ask first (curl with large bodies) would otherwise stall before sending.
                http::response<http::empty_body> proceed{http::status::continue_, raw.version()};
                http::write(socket, proceed, error);
            }
            parser.body_limit(bodyLimit);  // a chunked body is held to it as it comes
            // Reads are as large as the buffer's room (512 bytes after a small head): with room
            // for a full read, a large body comes in a few hundred calls, not tens of thousands.
            buffer.reserve(bodyReadSize);
            // A body that stops coming for the idle time ends the connection; meanwhile it
            // counts against the cap like a connection waiting for a request.
            slot.receiving();
            stream.quietAtMost(limits.idleTimeout);
            if (!error) http::read(stream, buffer, parser, error);
            stream.noDeadline();
            if (!error && !slot.serving()) error = asio::error::connection_aborted;
            // The sink drops whatever it had begun (a save's temporary file).
            if (error) sink.reset();
            if (error == http::error::body_limit) {
                router.refuse(reply, 413, "Request body too large");
                writeReply(socket, raw, reply, false, limits.idleTimeout);
                endAfterUnreadBody(socket, stream, slot);
                break;
            }
            if (error) {
                if (!quietEnd(error)) badRequest(socket);
                break;
            }
        }
        router.serve(admission, request, reply, sink.get());
        sink.reset();
        if (reply.dropConnection || !writeReply(socket, raw, reply, raw.keep_alive(), limits.idleTimeout) ||
            !raw.keep_alive())
            break;
    }
    socket.shutdown(tcp::socket::shutdown_both, error);
    socket.close(error);
}

// Whatever one request throws (memory running out for a huge body or reply) ends
// that connection only, never the whole agent.
void serveGuarded(tcp::socket socket, const Routes& router, ConnectionRegistry& registry, const Limits& limits,
                  std::chrono::steady_clock::time_point accepted) {
    try {
        serveConnection(socket, router, registry, limits, accepted);
    } catch (...) {
        logCaught("connection ended", std::current_exception());
    }
}

struct Listening {
    std::optional<std::string> failure;
    bool unavailable = false;  // the system has no such address (no IPv6 loopback)
};

Listening listenOn(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, const std::string& shown) {
    boost::system::error_code error;
    const std::string where = "listen tcp " + shown + ": ";
    auto missing = [&] {
        return error == boost::system::errc::address_family_not_supported ||
               error == boost::system::errc::address_not_available;
    };
    acceptor.open(endpoint.protocol(), error);
    if (error) return {where + "socket: " + error.message(), missing()};
    platform::prepareListener(acceptor);
    acceptor.bind(endpoint, error);
    if (error) return {where + "bind: " + error.message(), missing()};
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return {where + "listen: " + error.message(), false};
    return {};
}

[[noreturn]] void acceptForever(tcp::acceptor& acceptor, const Routes& router, ConnectionRegistry& registry,
                                const Limits& limits) {
    for (;;) {
        boost::system::error_code error;
        tcp::socket socket(acceptor.get_executor());
        acceptor.accept(socket, error);
        if (error) {
            // Out of descriptors: the connection that has waited longest gives its own back.
            const bool outOfDescriptors =
                error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system;
            if (outOfDescriptors) registry.makeRoom(descriptorWait);
            else std::this_thread::sleep_for(milliseconds(5));  // a connection aborted before it was taken
            continue;
        }
        try {
            std::thread(serveGuarded, std::move(socket), std::cref(router), std::ref(registry), std::cref(limits),
                        std::chrono::steady_clock::now())
                .detach();
        } catch (const std::system_error&) {
            // No thread to be had: this one connection is dropped, the listener goes on
            // (not logged: under a flood of connections that would be a line each).
        }
    }
}

}  // namespace

std::string serveLoopback(unsigned short port, const Routes& routes, const ConnectionLimits& connectionLimits) {
    asio::io_context io;
    const std::string shownPort = std::to_string(port);
    tcp::acceptor loopback4(io), loopback6(io);
    Listening four = listenOn(loopback4, {asio::ip::make_address_v4("127.0.0.1"), port}, "127.0.0.1:" + shownPort);
    if (four.failure) return *four.failure;
    // Browsers try [::1] first for "localhost": another program must not be able to take it.
    Listening six = listenOn(loopback6, {asio::ip::address_v6::loopback(), port}, "[::1]:" + shownPort);
    if (six.failure && !six.unavailable) return *six.failure;

    const Limits limits{connectionLimits.maxBody, milliseconds(connectionLimits.headTimeoutMs),
                        milliseconds(connectionLimits.idleTimeoutMs)};
    ConnectionRegistry registry(static_cast<std::size_t>(connectionLimits.maxConnections));
    if (!six.failure) std::thread([&] { acceptForever(loopback6, routes, registry, limits); }).detach();
    acceptForever(loopback4, routes, registry, limits);
}
