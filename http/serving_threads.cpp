#include "http/serving_threads.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "http/console.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The loop the current thread serves, if any. Thread-locals of these threads stay
// trivially destructible: the Windows build's thread library ran a destructor of one
// on freed storage as a helper thread ended, and the agent fell over.
thread_local void* currentLoop = nullptr;

// What one connection's step throws (memory running out for a huge body or reply)
// ends that connection only: its handler, which held it, is gone.
template <class Step>
void guarded(Step&& step) {
    try {
        step();
    } catch (...) {
        logCaught("connection ended", std::current_exception());
    }
}

}  // namespace

ServingThreads::ServingThreads(std::size_t loops) {
    for (std::size_t i = 0; i < loops; ++i) loops_.push_back(std::make_unique<Loop>());
}

boost::asio::io_context& ServingThreads::nextLoop() { return loops_[next_++ % loops_.size()]->io; }

ServingThreads::Blocked::Blocked(ServingThreads& threads) : loop_(static_cast<Loop*>(currentLoop)) {
    if (!loop_) return;
    // Written only when the watch has cleared it: both loops pass here on every request.
    if (!threads.active_.load(std::memory_order_relaxed)) threads.active_.store(true, std::memory_order_relaxed);
    if (threads.watchResting_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(threads.watchMutex_);
        threads.watchWake_.notify_one();
    }
    if (++loop_->blocked >= loop_->threads) loop_->allBlockedSince = Clock::now().time_since_epoch().count();
}

ServingThreads::Blocked::~Blocked() {
    if (loop_) --loop_->blocked;
}

// The loop's own thread is counted from start(), before it runs.
void ServingThreads::run(Loop& loop) {
    currentLoop = &loop;
    auto guard = boost::asio::make_work_guard(loop.io);
    for (;;) guarded([&] { loop.io.run(); });
}

void ServingThreads::help(Loop& loop) {
    currentLoop = &loop;
    // A run that finds no work stops the loop for every thread: the guard keeps it from ever having none.
    auto guard = boost::asio::make_work_guard(loop.io);
    // Until another thread of the loop is free again.
    while (loop.blocked + 1 >= loop.threads)
        guarded([&] { loop.io.run_one_for(watchEvery); });
    --loop.threads;
}

void ServingThreads::watch() {
    auto lastActive = Clock::now();
    for (;;) {
        std::this_thread::sleep_for(watchEvery);
        const auto now = Clock::now();
        if (active_.exchange(false, std::memory_order_relaxed)) lastActive = now;
        for (auto& loop : loops_) {
            if (loop->blocked < loop->threads) continue;
            const auto since = Clock::time_point(Clock::duration(loop->allBlockedSince.load()));
            if (now - since < helpAfter) continue;
            lastActive = now;
            ++loop->threads;  // counted before it starts, so only one is added per look
            try {
                std::thread([this, &loop = *loop] { help(loop); }).detach();
            } catch (const std::system_error&) {
                --loop->threads;  // no thread to be had: the loop waits for its own
            }
        }
        bool anyBlocked = false;
        for (auto& loop : loops_) anyBlocked = anyBlocked || loop->blocked > 0;
        if (anyBlocked || now - lastActive < watchRestsAfter) continue;
        std::unique_lock lock(watchMutex_);
        watchResting_ = true;
        watchWake_.wait(lock, [&] { return active_.load(); });
        watchResting_ = false;
        lastActive = Clock::now();
    }
}

void ServingThreads::start() {
    // Each loop's own thread counts before any thread starts: a loop whose thread has not
    // begun to run yet must not look to the watch like one whose every thread is blocked.
    for (auto& loop : loops_) loop->threads = 1;
    std::thread([this] { watch(); }).detach();
    for (std::size_t i = 1; i < loops_.size(); ++i) std::thread([this, &loop = *loops_[i]] { run(loop); }).detach();
}

void ServingThreads::serveForever() {
    run(*loops_.front());
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));  // never reached
}
