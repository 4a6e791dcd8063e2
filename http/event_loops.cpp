#include "http/event_loops.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <chrono>
#include <exception>
#include <thread>

#include "http/console.hpp"

EventLoops::EventLoops(std::size_t loops) {
    for (std::size_t i = 0; i < loops; ++i) loops_.push_back(std::make_unique<Loop>());
}

boost::asio::io_context& EventLoops::nextLoop() { return loops_[next_++ % loops_.size()]->io; }

void EventLoops::run(Loop& loop) {
    auto guard = boost::asio::make_work_guard(loop.io);
    for (;;) {
        try {
            loop.io.run();
        } catch (...) {
            // What one connection's step throws ends that connection only.
            logCaught("connection ended", std::current_exception());
        }
    }
}

void EventLoops::start() {
    for (std::size_t i = 1; i < loops_.size(); ++i) std::thread([&loop = *loops_[i]] { run(loop); }).detach();
}

void EventLoops::serveForever() {
    run(*loops_.front());
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));  // never reached
}
