#pragma once
// Runs one asynchronous operation to its end while watching a deadline and the
// studio's connection; either of them ends it by closing the upstream socket.
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>

using Clock = std::chrono::steady_clock;

class UpstreamDriver {
public:
    enum class Result { completed, timedOut, clientGone };

    UpstreamDriver(boost::asio::io_context& io, std::function<bool()> clientGone)
        : io_(io), clientGone_(std::move(clientGone)) {}

    // What ends the operation early (closing the socket it runs on).
    void onAbort(std::function<void()> abort) { abort_ = std::move(abort); }

    // Runs until `done` is set by the operation's handler.
    Result run(const bool& done, Clock::time_point deadline);

    // Starts one asynchronous step and runs it to its end or the deadline: `start` is
    // given the completion handler to pass on, which keeps the step's error.
    template <class Start>
    Result step(Start start, Clock::time_point deadline, boost::system::error_code& error) {
        bool done = false;
        start([&done, &error](boost::system::error_code e, auto&&...) {
            error = e;
            done = true;
        });
        return run(done, deadline);
    }

private:
    boost::asio::io_context& io_;
    std::function<bool()> clientGone_;
    std::function<void()> abort_;
};
