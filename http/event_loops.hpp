#pragma once
// The threads that wait on a program's sockets: an event loop per thread, each with
// its share of the connections (a connection waiting for a head, a body or its next
// request costs no thread). Loops only wait and hand over: a step that may block
// runs on the blocking pool (blocking_pool.hpp).
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

class EventLoops {
public:
    explicit EventLoops(std::size_t loops);
    ~EventLoops() = delete;  // their threads run for the program's life

    // The loop the next connection is served by (in turn).
    boost::asio::io_context& nextLoop();
    boost::asio::io_context& firstLoop() { return loops_.front()->io; }

    // Starts every loop's thread but the first.
    void start();
    // The calling thread runs the first loop, for good.
    [[noreturn]] void serveForever();

private:
    struct Loop {
        boost::asio::io_context io{1};
    };
    static void run(Loop& loop);
    static constexpr std::chrono::microseconds awakeFor{50};

    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<std::size_t> next_ = 0;
};
