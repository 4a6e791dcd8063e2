#include "http/connection.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/pct_string_view.hpp>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "platform/socket_watch.hpp"
#include "platform/streamed_file.hpp"
#include "http/body_sink.hpp"
#include "http/limits.hpp"
#include "http/produced_output.hpp"
#include "http/reply_writing.hpp"
#include "http/web_socket_session.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// The head's, the chunk extensions', an unused body's and the drain's bounds are
// declared with every other limit (http/limits.hpp). A chunk line or trailer whose end
// does not come within the body's read buffer is refused as well, so neither is ever
// gathered without bound.

// After a refusal the rest of the body is read and dropped in pieces of this size.
constexpr std::size_t drainPiece = 16 * 1024;

// The most Beast reads from the socket at once while a body comes.
constexpr std::size_t bodyReadSize = 64 * 1024;
// A sink's step takes what has arrived up to this much; as much again is read meanwhile.
constexpr std::size_t sinkStepSize = 1024 * 1024;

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

// Errors of a connection that just ends, with nothing to answer.
bool quietEnd(const error_code& error) {
    return error == http::error::end_of_stream || error == asio::error::eof ||
           error == asio::error::connection_reset || error == asio::error::timed_out ||
           error == asio::error::connection_aborted;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, Serving& serving)
        : serving_(serving), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

    ~Connection() {
        // Out of the registry before the descriptor is given back, so that making room
        // can never end a connection that came later under the same descriptor.
        slot_.reset();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
    }

    void start(std::chrono::steady_clock::time_point accepted) {
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        // Ended to make room: whatever the connection waits for stops, and it ends.
        slot_.emplace(serving_.registry,
                      [weak = weak_from_this(), strand = socket_.get_executor()] {
                          asio::post(strand, [weak] {
                              // A step on the pool has the socket: the next wait sees the eviction.
                              if (auto self = weak.lock(); self && !self->stepping_) {
                                  error_code ignored;
                                  self->socket_.cancel(ignored);
                              }
                          });
                      },
                      accepted);
        asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readHead(true); });
    }

private:
    // -- a step that may block, on the pool

    // Runs `step` on the blocking pool and `then` back on the connection's strand; false,
    // with neither run, when the pool takes no more. Meanwhile the strand runs nothing
    // of this connection's but a timer that finds no wait.
    template <class Step, class Then>
    bool onPool(Step step, Then then) {
        stepping_ = true;
        const bool taken = serving_.pool.submit([self = shared_from_this(), step, then]() mutable {
            // What the step holds goes with it, and the connection itself goes to the strand:
            // the pool thread keeps no hold on the connection once the strand may resume it,
            // so the connection is never destroyed here, beside its own strand.
            {
                Step ran = std::move(step);
                ran();
            }
            const auto strand = self->socket_.get_executor();
            asio::post(strand, [self = std::move(self), then = std::move(then)]() mutable {
                self->stepping_ = false;
                then();
            });
        });
        if (!taken) stepping_ = false;
        return taken;
    }

    // -- waiting, with a deadline

    // Every wait has one: when it passes, the wait ends with timed_out. The timer is
    // set again only for a deadline earlier than the one it waits for; a later one is
    // taken up when it fires, so a kept-alive request costs no timer operations.
    void deadlineIn(milliseconds limit) {
        deadline_ = Clock::now() + limit;
        waiting_ = true;
        if (!timerSet_ || deadline_ < timerAt_) setTimer();
    }
    void setTimer() {
        timerSet_ = true;
        timerAt_ = deadline_;
        timer_.expires_at(timerAt_);
        timer_.async_wait([self = shared_from_this(), setting = ++timerSetting_](error_code error) {
            if (setting != self->timerSetting_ || error) return;  // set again, or ended
            self->timerSet_ = false;
            if (!self->waiting_) return;
            if (Clock::now() < self->deadline_) return self->setTimer();
            self->timedOut_ = true;
            self->socket_.cancel(error);
        });
    }
    // The error a wait ended with, once its deadline is off.
    error_code waited(error_code error) {
        waiting_ = false;
        if (error == asio::error::operation_aborted)
            error = timedOut_ ? error_code(asio::error::timed_out) : error_code(asio::error::connection_aborted);
        timedOut_ = false;
        return error;
    }

    // -- the steps of one request

    void readHead(bool first) {
        if (slot_->evicted()) return end();
        buffer_.max_size(std::numeric_limits<std::size_t>::max());  // a chunked body's bound ends with it
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits().headerMax.value));
        parser_->body_limit(boost::none);  // the limit is applied once the head is admitted
        // The first wait counts from the accept, which the slot already holds.
        if (!first) slot_->waiting();
        deadlineIn(first ? serving_.limits.headTimeout : serving_.limits.idleTimeout);
        http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](error_code error, std::size_t) {
            self->headRead(self->waited(error));
        });
    }

    void headRead(error_code error) {
        if (!error && !slot_->serving()) return end();
        if (error) return endAfter(error);
        const RawRequest& raw = parser_->get();
        std::string path, query;
        if (!splitTarget(raw.target(), path, query)) return endAfter(http::error::bad_target);
        // A transfer coding that does not end in chunked leaves the body's end unknown:
        // read as no body, its bytes would be taken for the next request.
        if (raw.count(http::field::transfer_encoding) && !parser_->chunked()) return refuseFraming();
        request_.emplace(raw, std::string(raw.method_string()), std::move(path), std::move(query),
                         [this] { return platform::peerHasGone(socket_); });
        reply_ = Reply();
        admission_ = serving_.routes.admit(*request_, reply_);
        const bool bodyUnread = !parser_->is_done();
        const std::uint64_t bodyLimit = bodyLimitOfAdmission();
        if (!admission_.refused && bodyUnread && parser_->content_length() && *parser_->content_length() > bodyLimit) {
            serving_.routes.refuse(reply_, 413, "Request body too large");
            admission_.refused = true;
        }
        if (admission_.refused) return sendRefusal();
        if (admission_.upgrades) return upgrade();
        // A body the route takes as it arrives goes to its sink (made on the pool: it may
        // make a file); dropping the sink (on any failure below) drops whatever it had started.
        if (!admission_.streamsBody) return takeBody();
        const bool taken = onPool([this] { sink_ = serving_.routes.bodySink(admission_, *request_); },
                                  [this] {
                                      if (sink_)
                                          parser_->get().body().onBytes = [this](std::string_view bytes) {
                                              unsunk_.append(bytes);
                                          };
                                      takeBody();
                                  });
        if (!taken) refuseBusy();
    }

    // An admitted upgrade: the WebSocket session takes the socket over, and holds this
    // connection (still counted as busy in the registry) until it closes.
    void upgrade() {
        if (!boost::beast::websocket::is_upgrade(parser_->get())) {
            serving_.routes.refuse(reply_, 426, "Upgrade required: this route is a WebSocket");
            reply_.setHeader("Upgrade", "websocket");
            return sendRefusal();
        }
        waiting_ = false;
        ++timerSetting_;
        timer_.cancel();
        UpgradeTarget target{std::move(request_->method), std::move(request_->path), std::move(request_->query)};
        request_.reset();
        serveWebSocket(
            std::move(socket_), parser_->release(), std::move(target),
            [this](const Request& request, const std::shared_ptr<SocketPeer>& peer) {
                return serving_.routes.openSocket(admission_, request, peer);
            },
            serving_.pool, serving_.limits.sockets, shared_from_this());
        parser_.reset();
    }

    void takeBody() {
        if (parser_->is_done()) return act();
        const RawRequest& raw = parser_->get();
        if (boost::beast::iequals(raw[http::field::expect], "100-continue")) {
            // Clients that ask first (curl with large bodies) would otherwise stall before sending.
            static constexpr std::string_view proceed11 = "HTTP/1.1 100 Continue\r\n\r\n";
            static constexpr std::string_view proceed10 = "HTTP/1.0 100 Continue\r\n\r\n";
            const std::string_view proceed = raw.version() == 10 ? proceed10 : proceed11;
            return writeWithin(asio::buffer(proceed.data(), proceed.size()), [this](bool written) {
                if (!written) return bodyRead(asio::error::connection_aborted);
                readBodyFirst();
            });
        }
        readBodyFirst();
    }

    // A route that takes a body may declare a smaller limit than the program's.
    std::uint64_t bodyLimitOfAdmission() const {
        if (!admission_.takesBody) return limits().unusedBodyMax.value;
        return admission_.bodyMax ? std::min<std::uint64_t>(admission_.bodyMax, serving_.limits.maxBody)
                                  : serving_.limits.maxBody;
    }

    void readBodyFirst() {
        const std::uint64_t bodyLimit = bodyLimitOfAdmission();
        parser_->body_limit(bodyLimit);  // a chunked body is held to it as it comes
        if (parser_->chunked()) {
            parser_->on_chunk_header(chunkHeader_);
            buffer_.max_size(std::max(bodyReadSize, buffer_.size()));
        }
        // Reads are as large as the buffer's room (512 bytes after a small head): with room
        // for a full read, a large body comes in a few hundred steps, not tens of thousands.
        buffer_.reserve(bodyReadSize);
        // A body that stops coming for the idle time ends the connection; meanwhile it
        // counts against the cap like a connection waiting for a request.
        slot_->receiving();
        readBody();
    }

    // Each piece may take the idle time, counted afresh once some bytes came.
    void readBody() {
        if (slot_->evicted()) return bodyArrived(asio::error::connection_aborted);
        deadlineIn(serving_.limits.idleTimeout);
        http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](error_code error, std::size_t got) {
            error = self->waited(error);
            if (!error && got > 0) self->slot_->progressed();
            self->bodyArrived(error);
        });
    }

    // The bytes read go to the sink (a save's file) on the pool while the strand reads
    // on: the disk and the socket work at once, and a step takes what has arrived (bytes
    // already waiting on the socket are read first), so a large save makes a few dozen
    // trips to the pool, not one per read. One step at a time, in order; the body's end
    // waits for the last one, so the sink is dropped or used only once it is idle.
    void bodyArrived(error_code error) {
        const bool more = !error && !parser_->is_done();
        if (sinking_) {
            if (!more) {
                endedWhileSinking_ = error;  // taken up when the step ends
                return;
            }
            if (unsunk_.size() >= sinkStepSize) {
                readPaused_ = true;  // the step's end reads on
                return;
            }
            return readBody();
        }
        if (unsunk_.empty()) return bodyReadSome(error);
        if (more && unsunk_.size() < sinkStepSize && waiting() > 0) return readBody();
        sinkingBytes_.swap(unsunk_);
        unsunk_.clear();
        sinking_ = true;
        const bool taken = serving_.pool.submit([self = shared_from_this()]() mutable {
            self->sink_->take(self->sinkingBytes_);
            self->sinkingBytes_.clear();
            // The connection goes to the strand with its hold (as in onPool): never destroyed here.
            const auto strand = self->socket_.get_executor();
            asio::post(strand, [self = std::move(self)] { self->sinkEnded(); });
        });
        if (!taken) {
            sinking_ = false;
            sink_.reset();
            return refuseBusy();
        }
        if (more) return readBody();
        endedWhileSinking_ = error;
    }

    // Bytes the socket holds that a read would take at once.
    std::size_t waiting() {
        error_code error;
        const std::size_t bytes = socket_.available(error);
        return error ? 0 : bytes;
    }

    void sinkEnded() {
        sinking_ = false;
        if (endedWhileSinking_) {
            const error_code error = *endedWhileSinking_;
            endedWhileSinking_.reset();
            return bodyArrived(error);
        }
        if (readPaused_) {
            readPaused_ = false;
            return bodyArrived({});
        }
        // Otherwise a read is under way, and its end carries on.
    }

    void bodyReadSome(error_code error) {
        if (!error && !parser_->is_done()) return readBody();
        bodyRead(error);
    }

    void bodyRead(error_code error) {
        if (!error && !slot_->serving()) error = asio::error::connection_aborted;
        if (error) {
            // The sink drops whatever it had begun (a save's temporary file).
            sink_.reset();
            if (error == http::error::body_limit) {
                serving_.routes.refuse(reply_, 413, "Request body too large");
                return sendRefusal();
            }
            if (!quietEnd(error)) return refuseFraming();
            return end();
        }
        act();
    }

    // The action on the pool: a handler may read files, run a command or stream its
    // output for as long as it lasts. Its reply is written from the strand; a body
    // produced while it goes out is produced in the same step on the pool.
    void act() {
        auto serve = [this] {
            const RawRequest& raw = parser_->get();
            serving_.routes.serve(admission_, *request_, reply_, sink_.get());
            sink_.reset();
            if (reply_.dropConnection || reply_.wouldBlock) return;
            inMemory_ = memory_.make(raw, reply_, raw.keep_alive());
            if (!inMemory_ && stepping_ && std::holds_alternative<ProducedBody>(reply_.body)) produceBody();
        };
        auto reply = [this] {
            if (reply_.dropConnection) return end();
            if (output_) return productionEnded();
            sendReply();
        };
        if (admission_.quick && !sink_) {
            serve();
            return reply();
        }
        if (admission_.triesFirst && !sink_) {
            Reply admitted = reply_;  // the gate's headers, for the second try
            request_->mayBlock = false;
            serve();
            if (!reply_.wouldBlock) return reply();
            reply_ = std::move(admitted);
            request_->mayBlock = true;
        }
        if (!onPool(serve, reply)) refuseBusy();
    }

    // The pool takes no more steps: the request is refused at once rather than left waiting.
    void refuseBusy() {
        sink_.reset();
        reply_ = Reply();
        serving_.routes.refuse(reply_, 503, "Service unavailable: too many requests at work");
        sendRefusal();
    }

    // A reply made without serving the request (always held in memory); a body not read
    // ends the connection after it.
    void sendRefusal() {
        const bool keepAlive = parser_->is_done() && parser_->get().keep_alive();
        if (!memory_.make(parser_->get(), reply_, keepAlive)) return end();
        writeMemoryReply(keepAlive);
    }

    // -- writing, every write asynchronous and within the idle time: a client that stops
    // reading is let go then, reset rather than left the rest.

    template <class Buffers, class Then>
    void writeWithin(const Buffers& buffers, Then then) {
        deadlineIn(serving_.limits.idleTimeout);
        asio::async_write(socket_, buffers, [self = shared_from_this(), then](error_code error, std::size_t) mutable {
            error = self->waited(error);
            self->giveUpIfLate(error);
            then(!error);
        });
    }
    void giveUpIfLate(const error_code& error) {
        if (error != asio::error::timed_out) return;
        error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    }

    // One write of the whole reply.
    void writeMemoryReply(bool keepAlive) {
        writeWithin(memory_.buffers(), [this, keepAlive](bool written) { afterReply(written, keepAlive); });
    }

    // The reply the action made, once it is made.
    void sendReply() {
        const bool keepAlive = parser_->get().keep_alive();
        if (inMemory_) return writeMemoryReply(keepAlive);
        auto* file = std::get_if<std::shared_ptr<platform::StreamedFile>>(&reply_.body);
        if (!file) {
            // A produced body made by an action that ran on the loop: produced on the pool.
            if (!onPool([this] { produceBody(); }, [this] { productionEnded(); })) refuseBusy();
            return;
        }
        head_ = replyHead(parser_->get(), reply_, keepAlive, (*file)->size());
        writeWithin(asio::buffer(head_), [this, keepAlive](bool written) {
            if (!written || parser_->get().method() == http::verb::head) return afterReply(written, keepAlive);
            sendFile(keepAlive);
        });
    }

    // A file's bytes from the cache, as much as the socket takes at each step on the pool
    // (reading the file may wait for the disk); between steps the connection waits here,
    // within the idle time, for the client to take more.
    void sendFile(bool keepAlive) {
        auto file = std::get<std::shared_ptr<platform::StreamedFile>>(reply_.body);
        auto send = [this, file] { fileState_ = file->sendSome(socket_); };
        auto sent = [this, keepAlive] {
            using State = platform::StreamedFile::SendState;
            if (fileState_ != State::Full) return afterReply(fileState_ == State::Done, keepAlive);
            deadlineIn(serving_.limits.idleTimeout);
            socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this(), keepAlive](error_code error) {
                error = self->waited(error);
                self->giveUpIfLate(error);
                if (error) return self->afterReply(false, keepAlive);
                self->sendFile(keepAlive);
            });
        };
        // With the pool full the head has gone already: the rest is sent from here.
        if (!onPool(send, sent)) {
            send();
            sent();
        }
    }

    // A body produced while it goes out (a command's output), on the pool: each piece is
    // queued for the writes on the strand, and the producer waits only while the client
    // is far behind; once a write failed it is told the client is gone.
    void produceBody() {
        const RawRequest& raw = parser_->get();
        output_ = std::make_shared<ProducedOutput>(limits().producedAheadMax, [weak = weak_from_this(), strand = socket_.get_executor()] {
            asio::post(strand, [weak] {
                if (auto self = weak.lock()) self->writeProduced();
            });
        });
        const std::string head = replyHead(raw, reply_, raw.keep_alive(), std::nullopt);
        if (!output_->add({head}) || raw.method() == http::verb::head) return;
        bool open = true;
        std::get<ProducedBody>(reply_.body)([&](std::string_view piece) {
            if (open && !piece.empty()) {
                const ChunkFrame frame = chunkFrame(piece);
                open = output_->add({{frame.size, frame.sizeLength}, frame.bytes, ChunkFrame::end});
            }
            return open;
        });
        if (open) output_->add({lastChunk});
    }
    void writeProduced() {
        if (!output_) return;
        writingProduced_ = output_->take(produced_);
        if (!writingProduced_) {
            if (!stepping_) productionEnded();
            return;
        }
        writeWithin(asio::buffer(produced_), [this](bool written) {
            if (written) return writeProduced();
            producedFailed_ = true;
            writingProduced_ = false;
            output_->failed();
            if (!stepping_) productionEnded();
        });
    }
    // The producer's step is over; once the last write is too, the reply is.
    void productionEnded() {
        if (writingProduced_) return;
        const bool written = !producedFailed_;
        output_.reset();
        producedFailed_ = false;
        afterReply(written, parser_->get().keep_alive());
    }

    // The next request when the reply went out and the connection stays; after a refusal
    // whose body was not read, that body is dropped before the end.
    void afterReply(bool written, bool keepAlive) {
        if (written && keepAlive) return next();
        if (!parser_->is_done()) return dropBody();
        end();
    }

    void next() {
        request_.reset();
        reply_ = Reply();
        parser_.reset();
        // Read once the loop has served the other connections ready now: by then the client
        // has mostly sent its next request, where a read right after the reply would find
        // nothing yet and cost a system call more.
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->readHead(false); });
    }

    // -- ending

    // A body whose framing cannot be trusted: 400, and the rest is dropped as after any refusal.
    void refuseFraming() {
        writeWithin(asio::buffer(badRequestText.data(), badRequestText.size()), [this](bool) { dropBody(); });
    }

    // Ends a connection whose request was answered without its body being read: our
    // side is closed for sending first, then what the client still sends is dropped
    // (within bounds), so the reply is not lost to a reset.
    void dropBody() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        slot_->receiving();  // may be ended to make room, like any connection that only waits
        request_.reset();
        parser_.reset();
        drained_ = 0;
        dropped_ = std::make_unique<char[]>(drainPiece);
        deadlineIn(milliseconds(limits().drainMs.value));
        dropMore();
    }
    void dropMore() {
        if (slot_->evicted()) return end();
        // Enough taken: the rest stays unread until the time is up (or the client goes), so a
        // client that reads only once its writes stall still finds the reply before the reset.
        if (drained_ >= limits().drainMax)
            return socket_.async_wait(tcp::socket::wait_error, [self = shared_from_this()](error_code error) {
                self->waited(error);
                self->end();
            });
        socket_.async_read_some(asio::buffer(dropped_.get(), drainPiece),
                                [self = shared_from_this()](error_code error, std::size_t got) {
                                    self->drained_ += got;
                                    if (error) {
                                        self->waited(error);
                                        return self->end();
                                    }
                                    self->dropMore();
                                });
    }

    void endAfter(error_code error) {
        if (quietEnd(error)) return end();
        writeWithin(asio::buffer(badRequestText.data(), badRequestText.size()), [this](bool) { end(); });
    }

    // Nothing more is waited for: once the steps under way are done the connection
    // is destroyed, which closes it.
    void end() {
        waiting_ = false;
        ++timerSetting_;
        timer_.cancel();
        slot_.reset();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    Serving& serving_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    // The deadline of what the connection waits for, and the timer's.
    Clock::time_point deadline_;
    Clock::time_point timerAt_;
    bool waiting_ = false;
    bool timerSet_ = false;
    unsigned timerSetting_ = 0;
    bool timedOut_ = false;
    std::optional<ConnectionRegistry::Slot> slot_;  // after the socket: leaves the registry first
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<RequestBody>> parser_;
    std::optional<Request> request_;
    Reply reply_;
    Admission admission_;
    std::unique_ptr<BodySink> sink_;
    std::string unsunk_;  // bytes read, not yet given to the sink
    std::string sinkingBytes_;  // the bytes the sink's step on the pool is taking
    bool sinking_ = false;      // that step is under way
    bool readPaused_ = false;   // reading waits for it: a step's worth is read ahead
    std::optional<error_code> endedWhileSinking_;  // the body ended (or failed) meanwhile
    bool stepping_ = false;  // a step on the pool has the socket
    bool inMemory_ = false;
    MemoryReply memory_;
    std::string head_;  // of a file's reply
    platform::StreamedFile::SendState fileState_{};
    std::shared_ptr<ProducedOutput> output_;  // of a body being produced
    std::string produced_;  // what is being written of it
    bool writingProduced_ = false;
    bool producedFailed_ = false;
    std::uint64_t drained_ = 0;
    std::unique_ptr<char[]> dropped_;
    // Set on the parser of a chunked body (which keeps only a reference to it).
    std::function<void(std::uint64_t, boost::beast::string_view, error_code&)> chunkHeader_ =
        [](std::uint64_t, boost::beast::string_view extensions, error_code& error) {
            if (extensions.size() > limits().chunkExtensionMax) error = http::error::bad_chunk_extension;
        };
};

}  // namespace

void serveConnection(tcp::socket socket, Serving& serving, std::chrono::steady_clock::time_point accepted) {
    std::make_shared<Connection>(std::move(socket), serving)->start(accepted);
}
