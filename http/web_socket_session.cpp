#include "http/web_socket_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <atomic>
#include <deque>
#include <utility>

#include "http/request_rules.hpp"

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

struct Outgoing {
    std::string bytes;
    bool binary;
};

class Session : public SocketPeer, public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, RawRequest upgrade, UpgradeTarget target, SocketOpening open, BlockingPool& pool,
            const SocketLimits& limits, std::shared_ptr<void> owner)
        : ws_(std::move(socket)),
          upgrade_(std::move(upgrade)),
          target_(std::move(target)),
          open_(std::move(open)),
          pool_(pool),
          limits_(limits),
          owner_(std::move(owner)) {}

    void start() {
        // Pings when quiet and gives up when nothing comes for the idle time, as for HTTP.
        ws_.set_option(websocket::stream_base::timeout{limits_.handshakeTimeout, limits_.idleTimeout, true});
        ws_.read_message_max(limits_.maxMessage);
        // A browser that offered the token as a subprotocol fails a handshake that names none.
        ws_.set_option(websocket::stream_base::decorator(
            [named = protocolOffered(upgrade_, socketProtocol)](websocket::response_type& response) {
                if (named) response.set(boost::beast::http::field::sec_websocket_protocol, socketProtocol);
            }));
        ws_.async_accept(upgrade_, [self = shared_from_this()](error_code error) {
            if (error) return self->ended();
            self->openHandler();
        });
    }

    bool sendText(std::string text) override { return queue({std::move(text), false}); }
    bool sendBinary(std::string bytes) override { return queue({std::move(bytes), true}); }
    void close() override {
        asio::dispatch(ws_.get_executor(), [self = shared_from_this()] {
            self->closeWanted_ = true;
            self->writeNext();
        });
    }
    bool closed() const override { return closed_; }

private:
    // -- the handler's steps, one at a time on the pool

    void openHandler() {
        const bool taken = pool_.submit([self = shared_from_this()] {
            const Request request{self->upgrade_, self->target_.method, self->target_.path, self->target_.query,
                                  [self] { return self->closed_.load(); }};
            self->handler_ = self->open_(request, self);
            asio::post(self->ws_.get_executor(), [self] {
                self->handlerBusy_ = false;
                if (self->closed_) return self->tellClosed();
                if (!self->handler_) return self->closeWith(websocket::close_code::normal);
                self->readNext();
            });
        });
        handlerBusy_ = taken;
        if (!taken) closeWith(websocket::close_code::try_again_later);
    }

    void readNext() {
        if (closed_) return ended();
        ws_.async_read(in_, [self = shared_from_this()](error_code error, std::size_t) {
            if (error) {
                // Too large a message: the library closes with 1009 itself.
                return self->ended();
            }
            std::string message = boost::beast::buffers_to_string(self->in_.data());
            self->in_.consume(self->in_.size());
            const bool binary = self->ws_.got_binary();
            const bool taken = self->pool_.submit([self, message = std::move(message), binary] {
                self->handler_->onMessage(message, binary);
                asio::post(self->ws_.get_executor(), [self] {
                    self->handlerBusy_ = false;
                    if (self->closed_) return self->tellClosed();
                    self->readNext();
                });
            });
            self->handlerBusy_ = taken;
            if (!taken) self->closeWith(websocket::close_code::try_again_later);
        });
    }

    // -- what goes to the client, one write at a time on the strand

    bool queue(Outgoing message) {
        if (closed_) return false;
        const std::size_t size = message.bytes.size();
        if (queuedBytes_.fetch_add(size) + size > limits_.maxQueued) {
            queuedBytes_ -= size;
            // Its client takes nothing of what piles up: it is let go.
            asio::dispatch(ws_.get_executor(),
                           [self = shared_from_this()] { self->closeWith(websocket::close_code::policy_error); });
            return false;
        }
        asio::dispatch(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
            self->out_.push_back(std::move(message));
            self->writeNext();
        });
        return true;
    }

    void writeNext() {
        if (writing_ || closing_) return;
        if (out_.empty()) {
            if (closeWanted_) closeWith(websocket::close_code::normal);
            return;
        }
        writing_ = true;
        ws_.binary(out_.front().binary);
        ws_.async_write(asio::buffer(out_.front().bytes), [self = shared_from_this()](error_code error, std::size_t) {
            self->writing_ = false;
            self->queuedBytes_ -= self->out_.front().bytes.size();
            self->out_.pop_front();
            if (error) return self->ended();
            self->writeNext();
        });
    }

    void closeWith(websocket::close_code code) {
        if (closing_ || closed_) return;
        closing_ = true;
        if (writing_) {
            // A write that cannot finish (its client reads nothing) is given up with the socket.
            error_code ignored;
            boost::beast::get_lowest_layer(ws_).cancel(ignored);
            return ended();
        }
        ws_.async_close(code, [self = shared_from_this()](error_code) { self->ended(); });
    }

    void ended() {
        if (closed_.exchange(true)) return;
        error_code ignored;
        boost::beast::get_lowest_layer(ws_).close(ignored);
        tellClosed();
    }

    // The handler hears of the close once, last: after the step it may be in. It is let
    // go then, and with it the peer it holds.
    void tellClosed() {
        if (!handler_ || handlerBusy_ || toldClosed_) return;
        toldClosed_ = true;
        auto handler = std::move(handler_);
        if (!pool_.submit([handler] { handler->onClose(); })) handler->onClose();
    }

    websocket::stream<tcp::socket> ws_;
    RawRequest upgrade_;
    UpgradeTarget target_;
    SocketOpening open_;
    BlockingPool& pool_;
    SocketLimits limits_;
    std::shared_ptr<void> owner_;
    std::shared_ptr<SocketHandler> handler_;
    boost::beast::flat_buffer in_;
    std::deque<Outgoing> out_;
    std::atomic<std::size_t> queuedBytes_ = 0;
    std::atomic<bool> closed_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool closeWanted_ = false;
    bool handlerBusy_ = false;  // one of the handler's steps is on the pool
    bool toldClosed_ = false;
};

}  // namespace

void serveWebSocket(tcp::socket socket, RawRequest upgrade, UpgradeTarget target, SocketOpening open,
                    BlockingPool& pool, const SocketLimits& limits, std::shared_ptr<void> owner) {
    std::make_shared<Session>(std::move(socket), std::move(upgrade), std::move(target), std::move(open), pool, limits,
                              std::move(owner))
        ->start();
}
