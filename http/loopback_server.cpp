#include "http/loopback_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <optional>

#include "platform/listener.hpp"
#include "http/connection.hpp"
#include "http/event_loops.hpp"
#include "http/console.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

// While descriptors are out, how long a listener waits for an ended connection to
// give its descriptor back (or for anything to free one) before it tries again.
constexpr milliseconds descriptorWait{50};

// Event loops, each with a thread of its own: they only wait on sockets and hand over.
constexpr std::size_t loopCount = 2;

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

// Takes connections one after another, for good; its steps run on a strand of its own.
class Listener {
public:
    Listener(EventLoops& loops, Serving& serving)
        : loops_(loops), strand_(asio::make_strand(loops.firstLoop())), acceptor_(strand_), pause_(strand_), serving_(serving) {}

    tcp::acceptor& acceptor() { return acceptor_; }

    void acceptNext() {
        // Each connection's steps run on a strand of its own, on the loops in turn.
        acceptor_.async_accept(asio::make_strand(loops_.nextLoop()), [this](boost::system::error_code error, tcp::socket socket) {
            if (error) return paused(error);
            try {
                serveConnection(std::move(socket), serving_, std::chrono::steady_clock::now());
            } catch (...) {
                // No memory for one more connection: it is dropped, the listener goes on.
                logCaught("connection ended", std::current_exception());
            }
            acceptNext();
        });
    }

private:
    void paused(boost::system::error_code error) {
        // Out of descriptors: the connection that has waited longest gives its own back.
        const bool outOfDescriptors =
            error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system;
        if (outOfDescriptors) {
            pause_.expires_after(descriptorWait);
            serving_.registry.makeRoom([this] {
                asio::post(strand_, [this] { pause_.cancel(); });
            });
        } else {
            pause_.expires_after(milliseconds(5));  // a connection aborted before it was taken
        }
        pause_.async_wait([this](boost::system::error_code) { acceptNext(); });
    }

    EventLoops& loops_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::acceptor acceptor_;
    asio::steady_timer pause_;
    Serving& serving_;
};

}  // namespace

std::string serveLoopback(unsigned short port, const Routes& routes, const Limits& connectionLimits) {
    // Its threads start before anything is listened to, so that the program has all of
    // them once a client can connect; they run for the program's life, also when it
    // cannot listen and ends: the object is never destroyed under them.
    EventLoops& loops = *new EventLoops(loopCount);
    loops.start();
    BlockingPool& pool = *new BlockingPool(static_cast<std::size_t>(connectionLimits.poolThreads),
                                           static_cast<std::size_t>(connectionLimits.poolQueue));
    ConnectionRegistry registry(static_cast<std::size_t>(connectionLimits.maxConnections));
    Serving serving{routes, registry, pool,
                    ServingLimits{connectionLimits.maxBody, milliseconds(connectionLimits.headTimeoutMs),
                                  milliseconds(connectionLimits.idleTimeoutMs),
                                  SocketLimits{static_cast<std::size_t>(connectionLimits.socketMessageMax),
                                               static_cast<std::size_t>(connectionLimits.socketQueueMax),
                                               milliseconds(connectionLimits.headTimeoutMs),
                                               milliseconds(connectionLimits.idleTimeoutMs)}}};

    const std::string shownPort = std::to_string(port);
    Listener loopback4(loops, serving), loopback6(loops, serving);
    Listening four =
        listenOn(loopback4.acceptor(), {asio::ip::make_address_v4("127.0.0.1"), port}, "127.0.0.1:" + shownPort);
    if (four.failure) return *four.failure;
    // Browsers try [::1] first for "localhost": another program must not be able to take it.
    Listening six = listenOn(loopback6.acceptor(), {asio::ip::address_v6::loopback(), port}, "[::1]:" + shownPort);
    if (six.failure && !six.unavailable) return *six.failure;

    loopback4.acceptNext();
    if (!six.failure) loopback6.acceptNext();
    loops.serveForever();
}
