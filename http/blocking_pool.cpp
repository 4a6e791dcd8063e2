#include "http/blocking_pool.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "http/console.hpp"

BlockingPool::BlockingPool(std::size_t maxThreads, std::size_t maxQueued, std::chrono::milliseconds idleEnd)
    : maxThreads_(maxThreads > 0 ? maxThreads : 1), maxQueued_(maxQueued), idleEnd_(idleEnd) {}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

bool BlockingPool::submit(Step step) {
    std::unique_lock lock(mutex_);
    // Steps already waiting are taken before this one, by threads already free.
    const bool threadFree = idle_ > queue_.size();
    if (!threadFree && threads_ < maxThreads_) {
        try {
            std::thread([this] { work(); }).detach();
            ++threads_;
            ++idle_;  // counted as free until it takes its first step
        } catch (const std::system_error&) {
            // No thread to be had (address space, a process limit): a step queued now
            // would wait on the ones running, which may be long commands.
            return false;
        }
    } else if (!threadFree && queue_.size() >= maxQueued_) {
        return false;
    }
    queue_.push_back(std::move(step));
    queued_.store(queue_.size(), std::memory_order_release);
    // A thread that is spinning looks at the queue under the lock before it sleeps.
    const bool spinnerWillSee = spinning_;
    lock.unlock();
    if (!spinnerWillSee) wake_.notify_one();
    return true;
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && !spinning_) {
            // One free thread at a time waits awake for a moment before it sleeps: steps
            // come one after another under load, and waking a sleeping thread for each
            // (then the loop again for its reply) costs more than the step itself.
            spinning_ = true;
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + spinFor;
            while (queued_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
            }
            lock.lock();
            spinning_ = false;
        }
        if (queue_.empty() && !wake_.wait_for(lock, idleEnd_, [&] { return !queue_.empty(); })) {
            --idle_;
            --threads_;
            return;
        }
        Step step = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_release);
        --idle_;
        lock.unlock();
        try {
            step();
        } catch (...) {
            // What one connection's step throws (memory running out for a huge reply)
            // ends that step only.
            logCaught("connection ended", std::current_exception());
        }
        step = nullptr;  // what it held goes before the thread waits again
        lock.lock();
        ++idle_;
        if (idle_ == threads_ && queue_.empty()) quiet_.notify_all();
    }
}

bool BlockingPool::quiet(std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return quiet_.wait_for(lock, within, [this] { return idle_ == threads_ && queue_.empty(); });
}
