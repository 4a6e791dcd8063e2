#pragma once
// The threads that run a program's sockets, as an event loop per core: each loop's
// thread waits on its share of the connections (a connection waiting for a head, a
// body or its next request costs no thread) and runs their steps itself, with no
// hand-over between threads. A step that may block (files, commands, a model
// server's answer) is marked; when a loop's every thread has been in such a step for
// a moment, a helper thread takes that loop's sockets until one comes back, so a
// long command never holds up anyone else's request.
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class ServingThreads {
public:
    explicit ServingThreads(std::size_t loops);

    // The loop the next connection is served by (in turn).
    boost::asio::io_context& nextLoop();
    boost::asio::io_context& firstLoop() { return loops_.front()->io; }

    // Starts the other loops' threads and the watch, before any connection is taken.
    // They use this object for good: it must never be destroyed.
    void start();
    // The calling thread runs the first loop, for good.
    [[noreturn]] void serveForever();

    // Runs `work`, which may block, on this thread; the watch sees to it that the
    // loop's sockets are not left waiting meanwhile.
    template <class Work>
    decltype(auto) blocking(Work&& work) {
        Blocked blocked(*this);
        return work();
    }

private:
    struct Loop {
        boost::asio::io_context io{2};  // its own thread, and a helper at times
        std::atomic<std::size_t> threads = 0;
        std::atomic<std::size_t> blocked = 0;
        // When the latest blocking step began while every thread of the loop was in one.
        std::atomic<std::chrono::steady_clock::rep> allBlockedSince = 0;
    };

    class Blocked {
    public:
        explicit Blocked(ServingThreads& threads);
        ~Blocked();
        Blocked(const Blocked&) = delete;
        Blocked& operator=(const Blocked&) = delete;

    private:
        Loop* loop_;
    };

    void run(Loop& loop);
    void help(Loop& loop);
    void watch();

    // How long every thread of a loop may be blocked before a helper is added: longer
    // than a busy machine keeps a thread off its core in the middle of a quick step, so
    // that only steps that really wait get one (a helper shares the loop, which costs
    // every request the threads' waking of each other).
    static constexpr std::chrono::milliseconds helpAfter{20};
    // How often the watch looks while there is work.
    static constexpr std::chrono::milliseconds watchEvery{5};
    // After this long without a blocking step the watch sleeps until the next one.
    static constexpr std::chrono::milliseconds watchRestsAfter{200};

    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<std::size_t> next_ = 0;
    std::atomic<bool> active_ = false;
    std::atomic<bool> watchResting_ = false;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;
};
