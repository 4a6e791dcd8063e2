// WebSocket routes in process: the gate on the upgrade, messages both ways, the bound
// on a message, the close the handler hears of.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <gtest/gtest.h>
#include <string>

#include "http/request_rules.hpp"
#include "http/route_table.hpp"
#include "tests/unit/in_process_server.hpp"

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

struct TestContext {
    std::promise<void> closed;
};

// Sends back every message as it came, text or binary.
struct Echo : SocketHandler {
    std::shared_ptr<SocketPeer> peer;
    TestContext* context;
    void onMessage(std::string_view message, bool binary) override {
        binary ? peer->sendBinary(std::string(message)) : peer->sendText("echo: " + std::string(message));
    }
    void onClose() override { context->closed.set_value(); }
};

std::shared_ptr<SocketHandler> openEcho(const Request& request, const std::shared_ptr<SocketPeer>& peer,
                                        TestContext& context) {
    auto echo = std::make_shared<Echo>();
    echo->peer = peer;
    echo->context = &context;
    peer->sendText("open at " + request.path);
    return echo;
}

void notFound(const Request&, Reply& reply) { errorReply(reply, 404, "Not found"); }

constexpr Accepts studioSocket{Callers::Studio, Methods::ReadOnly, Token::Required};

struct Server {
    TestContext context;
    InProcessServer server{[this](unsigned short port) {
        Gate gate{port, "http://localhost:8080", false, "secret", "/api/", false, errorReply};
        return std::make_unique<RouteTable<TestContext>>(
            gate, context, std::vector<Route<TestContext>>{{"/api/echo", studioSocket, openEcho}}, notFound);
    }, SocketLimits{1000, 1 << 20, 5s, 5s}};
};

struct Client {
    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    websocket::response_type response;

    // The handshake with these headers; the error it ended with.
    beast::error_code open(unsigned short port, std::vector<std::pair<std::string, std::string>> headers) {
        ws.next_layer().connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
        ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
            for (const auto& [name, value] : headers) request.set(name, value);
        }));
        beast::error_code error;
        ws.handshake(response, "localhost:" + std::to_string(port), "/api/echo", error);
        return error;
    }
    std::string read() {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
};

const std::vector<std::pair<std::string, std::string>> studio{{"Origin", "http://localhost:8080"},
                                                              {"X-Vantrel-Token", "secret"}};

}  // namespace

TEST(WebSocketRoute, TheGateRefusesTheUpgradeBeforeTheHandshake) {
    Server server;
    for (const auto& [headers, status] : std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, unsigned>>{
             {{{"Origin", "http://evil.example"}, {"X-Vantrel-Token", "secret"}}, 403},
             {{{"Origin", "http://localhost:8080"}}, 401},
             {{{"Origin", "http://localhost:8080"}, {"Sec-WebSocket-Protocol", "vantrel, vantrel-token.wrong"}}, 401},
         }) {
        Client client;
        EXPECT_EQ(client.open(server.server.port(), headers), websocket::error::upgrade_declined);
        EXPECT_EQ(client.response.result_int(), status);
    }
}

TEST(WebSocketRoute, MessagesBothWaysThenTheHandlerHearsOfTheClose) {
    Server server;
    Client client;
    ASSERT_FALSE(client.open(server.server.port(), studio));
    EXPECT_EQ(client.read(), "open at /api/echo");
    client.ws.text(true);
    client.ws.write(boost::asio::buffer(std::string("hola")));
    EXPECT_EQ(client.read(), "echo: hola");
    client.ws.binary(true);
    client.ws.write(boost::asio::buffer(std::string("\x01\x02", 2)));
    EXPECT_EQ(client.read(), std::string("\x01\x02", 2));
    EXPECT_TRUE(client.ws.got_binary());
    client.ws.close(websocket::close_code::normal);
    EXPECT_EQ(server.context.closed.get_future().wait_for(5s), std::future_status::ready);
}

TEST(WebSocketRoute, TheTokenAsASubprotocolOpensIt) {
    Server server;
    Client client;
    ASSERT_FALSE(client.open(server.server.port(), {{"Origin", "http://localhost:8080"},
                                                    {"Sec-WebSocket-Protocol", "vantrel, vantrel-token.secret"}}));
    EXPECT_EQ(client.response[beast::http::field::sec_websocket_protocol], "vantrel");
    EXPECT_EQ(client.read(), "open at /api/echo");
    client.ws.close(websocket::close_code::normal);
    EXPECT_EQ(server.context.closed.get_future().wait_for(5s), std::future_status::ready);
}

TEST(WebSocketRoute, AMessageOverTheBoundClosesTheSocket) {
    Server server;
    Client client;
    ASSERT_FALSE(client.open(server.server.port(), studio));
    EXPECT_EQ(client.read(), "open at /api/echo");
    client.ws.write(boost::asio::buffer(std::string(2000, 'x')));
    beast::flat_buffer buffer;
    beast::error_code error;
    client.ws.read(buffer, error);
    // The close frame came; what the client's own teardown then meets (closed, or the
    // server's side already gone) depends on timing.
    EXPECT_TRUE(error);
    EXPECT_EQ(client.ws.reason().code, websocket::close_code::too_big);
    EXPECT_EQ(server.context.closed.get_future().wait_for(5s), std::future_status::ready);
}

TEST(WebSocketRoute, APlainRequestIsAnswered426) {
    Server server;
    boost::asio::io_context io;
    tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server.server.port()});
    beast::http::request<beast::http::empty_body> request{beast::http::verb::get, "/api/echo", 11};
    request.set(beast::http::field::host, "localhost:" + std::to_string(server.server.port()));
    request.set("X-Vantrel-Token", "secret");
    beast::http::write(socket, request);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> response;
    beast::http::read(socket, buffer, response);
    EXPECT_EQ(response.result_int(), 426u);
    EXPECT_EQ(response[beast::http::field::upgrade], "websocket");
}
