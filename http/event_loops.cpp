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
    using Clock = std::chrono::steady_clock;
    auto lastWork = Clock::now();
    for (;;) {
        try {
            // Awake for a moment after the last work: a step's result comes back from the
            // pool within microseconds under load, and waking a sleeping loop for each
            // costs more than the step. Idle, the loop sleeps until the next event.
            if (loop.io.poll() > 0) {
                lastWork = Clock::now();
            } else if (Clock::now() - lastWork >= awakeFor) {
                loop.io.run_one();
                lastWork = Clock::now();
            }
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
