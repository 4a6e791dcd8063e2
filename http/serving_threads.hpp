#pragma once
// The threads that run a program's sockets. A few threads wait on every connection
// at once (a connection waiting for a head, a body or its next request costs none);
// work that may block (files, commands, a model server's answer) runs on the thread
// that met it, and while it does another thread takes its place at the sockets, so a
// long command never holds up anyone else's request. Threads beyond those needed
// leave once they have had nothing to do for a while.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <mutex>

class ServingThreads {
public:
    // `free` threads are kept waiting on the sockets whatever the work in progress.
    ServingThreads(boost::asio::io_context& io, std::size_t free) : io_(io), free_(free) {}

    // Starts the free threads; the calling thread then serves too, for good.
    [[noreturn]] void serveForever();

    // Runs `work`, which may block, on this thread, first making sure enough others
    // are left at the sockets.
    template <class Work>
    decltype(auto) blocking(Work&& work) {
        Blocked blocked(*this);
        return work();
    }

private:
    class Blocked {
    public:
        explicit Blocked(ServingThreads& threads);
        ~Blocked();
        Blocked(const Blocked&) = delete;
        Blocked& operator=(const Blocked&) = delete;

    private:
        ServingThreads& threads_;
    };

    // Called with the lock held.
    void addThread();
    void serve(bool forGood);

    // How long a thread beyond those needed waits for work before it leaves.
    static constexpr std::chrono::seconds leaveAfter{10};

    boost::asio::io_context& io_;
    const std::size_t free_;
    std::mutex mutex_;
    std::size_t threads_ = 0;
    std::size_t blocked_ = 0;
};
