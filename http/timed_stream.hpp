#pragma once
// The connection's socket as Beast reads it, with a deadline while one is set: a
// request head that does not arrive in time, a body whose next bytes do not, or a
// connection the registry ended to make room, ends the read with an error instead
// of holding its thread.
#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <optional>

#include "platform/socket_watch.hpp"
#include "http/connection_registry.hpp"

class TimedStream {
public:
    using Clock = std::chrono::steady_clock;
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    TimedStream(boost::asio::ip::tcp::socket& socket, ConnectionRegistry::Slot& slot)
        : socket_(socket), slot_(slot) {}

    executor_type get_executor() { return socket_.get_executor(); }

    // One deadline for everything read from now on (a head must be whole by then).
    void deadlineIn(std::chrono::milliseconds limit) {
        deadline_ = Clock::now() + limit;
        quiet_.reset();
    }
    // Each read may wait this long for bytes, counted afresh once some came (a body
    // may take as long as it keeps coming). Bytes that come are told to the registry.
    void quietAtMost(std::chrono::milliseconds limit) {
        quiet_ = limit;
        deadline_ = Clock::now() + limit;
    }
    void noDeadline() {
        deadline_.reset();
        quiet_.reset();
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& error) {
        while (deadline_) {
            if (slot_.evicted()) {
                error = boost::asio::error::connection_aborted;
                return 0;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
            if (left.count() <= 0) {
                error = boost::asio::error::timed_out;
                return 0;
            }
            // Woken at least each second to look at the registry's verdict again.
            if (platform::waitReadable(socket_, static_cast<int>(std::min<long long>(left.count(), 1000)))) break;
        }
        std::size_t got = socket_.read_some(buffers, error);
        if (quiet_ && got > 0) {
            deadline_ = Clock::now() + *quiet_;
            slot_.progressed();
        }
        return got;
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code error;
        std::size_t got = read_some(buffers, error);
        if (error) throw boost::system::system_error(error);
        return got;
    }

private:
    boost::asio::ip::tcp::socket& socket_;
    ConnectionRegistry::Slot& slot_;
    std::optional<Clock::time_point> deadline_;
    std::optional<std::chrono::milliseconds> quiet_;
};
