#include "http/serving_threads.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "http/console.hpp"

ServingThreads::Blocked::Blocked(ServingThreads& threads) : threads_(threads) {
    std::lock_guard lock(threads_.mutex_);
    ++threads_.blocked_;
    if (threads_.threads_ - threads_.blocked_ < threads_.free_) threads_.addThread();
}

ServingThreads::Blocked::~Blocked() {
    std::lock_guard lock(threads_.mutex_);
    --threads_.blocked_;
}

void ServingThreads::addThread() {
    try {
        std::thread([this] { serve(false); }).detach();
        ++threads_;
    } catch (const std::system_error&) {
        // No thread to be had: those there are go on serving.
    }
}

void ServingThreads::serve(bool forGood) {
    for (;;) {
        try {
            if (io_.run_one_for(leaveAfter) > 0 || forGood) continue;
        } catch (const std::exception& error) {
            // What one connection's step throws (memory running out for a huge body or
            // reply) ends that connection only: its handler, which held it, is gone.
            logLine(std::string("connection ended: ") + error.what());
            continue;
        }
        std::lock_guard lock(mutex_);
        if (threads_ - blocked_ > free_) {
            --threads_;
            return;
        }
    }
}

void ServingThreads::serveForever() {
    {
        std::lock_guard lock(mutex_);
        ++threads_;  // this one
        for (std::size_t more = 1; more < free_; ++more) addThread();
    }
    // The threads wait for work even at a moment when no socket has any pending.
    auto guard = boost::asio::make_work_guard(io_);
    for (;;) serve(true);
}
