#pragma once
// A program's connections served in this process, on a loopback port of the system's
// choosing: the real connection code, gate and route table, with no binary and no fixed
// port, so a test sends a request and reads the reply in milliseconds.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "http/blocking_pool.hpp"
#include "http/connection.hpp"
#include "http/connection_registry.hpp"

class InProcessServer {
public:
    // `makeRoutes(port)` makes the routes, whose gate must name the port.
    template <class MakeRoutes>
    explicit InProcessServer(MakeRoutes makeRoutes, SocketLimits sockets = {1 << 20, 8 << 20, std::chrono::seconds(5),
                                                                              std::chrono::seconds(5)})
        : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}),
          routes_(makeRoutes(acceptor_.local_endpoint().port())),
          serving_{*routes_, registry_, *pool_,
                   ServingLimits{1 << 20, std::chrono::seconds(5), std::chrono::seconds(5), sockets}} {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~InProcessServer() {
        io_.stop();
        thread_.join();
        // A step on the shared pool may hold a connection last (a socket handler's closing
        // step does): it must let go while the loop and the registry still stand.
        if (!pool_->quiet(std::chrono::seconds(5))) std::abort();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    void accept() {
        acceptor_.async_accept(boost::asio::make_strand(io_), [this](boost::system::error_code error,
                                                                     boost::asio::ip::tcp::socket socket) {
            if (error) return;
            serveConnection(std::move(socket), serving_, std::chrono::steady_clock::now());
            accept();
        });
    }

    // Before the loop: the connections the loop still holds leave it as it goes.
    ConnectionRegistry registry_{100};
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<Routes> routes_;
    // One for every test: its threads may outlive a test, so it is never destroyed, as in the programs.
    static BlockingPool& sharedPool() {
        static BlockingPool* pool = new BlockingPool(8, 64);
        return *pool;
    }
    BlockingPool* pool_ = &sharedPool();
    Serving serving_;
    std::thread thread_;
};

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

// One request on a connection of its own; the whole reply.
inline boost::beast::http::response<boost::beast::http::string_body> exchange(
    unsigned short port, boost::beast::http::request<boost::beast::http::string_body> request) {
    namespace http = boost::beast::http;
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(request.method() == http::verb::head);  // its length is announced, no body follows
    http::read(socket, buffer, parser);
    return parser.release();
}
