#pragma once
// The threads that run the steps which may block (file work, a command, a tree walk,
// a model server's answer), so that the event loops only wait on sockets. Threads are
// made as work comes, up to a bound, and end after a while without any; work beyond
// what they can take waits in a bounded queue. What cannot be taken is refused at
// once (`submit` says so), so a caller answers 503 instead of waiting on a pool that
// can neither run its step nor grow.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class BlockingPool {
public:
    using Step = std::function<void()>;

    // At most `maxThreads` at once, and `maxQueued` steps waiting for one of them.
    BlockingPool(std::size_t maxThreads, std::size_t maxQueued,
                 std::chrono::milliseconds idleEnd = std::chrono::seconds(10));
    // Serves for the program's life: the threads use it until they end, so it is never destroyed.
    ~BlockingPool() = delete;
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs `step` on a thread of the pool; false, with `step` dropped unrun, when the
    // queue is full or no thread is free and none can be made.
    bool submit(Step step);

    std::size_t threads() const;

    // Waits, up to `within`, until no step is queued or running and what each held is
    // gone: for a test's server, whose connections a step may own last, before its loop goes.
    bool quiet(std::chrono::milliseconds within);

private:
    void work();

    const std::size_t maxThreads_;
    const std::size_t maxQueued_;
    const std::chrono::milliseconds idleEnd_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable quiet_;
    std::deque<Step> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    // The queue's length as the spinning thread reads it without the lock.
    std::atomic<std::size_t> queued_ = 0;
    bool spinning_ = false;
    static constexpr std::chrono::microseconds spinFor{50};
};
