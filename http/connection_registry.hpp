#pragma once
// The open connections, so that their number stays bounded: beyond the cap the
// connections that have waited longest for a request, or for the next bytes of a
// body that stopped coming, are closed, and a new client is still served.
// Connections whose request is being acted on are never closed.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

class ConnectionRegistry {
    enum class State { Idle, Receiving, Busy };
    struct Entry {
        boost::asio::ip::tcp::socket* socket;
        State state = State::Idle;
        bool evicted = false;
        // When it began waiting, or last received a piece of its body.
        std::chrono::steady_clock::time_point since;
    };

public:
    explicit ConnectionRegistry(std::size_t cap) : cap_(cap) {}

    // One connection's place in the registry, for as long as its thread serves it.
    class Slot {
    public:
        // Enters the connection, waiting since it was accepted (its thread may start
        // later than others accepted after it); beyond the cap the longest waiting
        // ones are ended.
        Slot(ConnectionRegistry& registry, boost::asio::ip::tcp::socket& socket,
             std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now());
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // Waiting for a request: the connection may be ended to make room.
        void waiting();
        // Reading a body (or dropping one): it may be ended to make room too, counted
        // from the last bytes that came.
        void receiving();
        void progressed();
        // A request is being acted on. False when the connection was ended meanwhile.
        bool serving();
        bool evicted() const;

    private:
        ConnectionRegistry& registry_;
        std::list<Entry>::iterator entry_;
    };

    // Out of descriptors: lowers the cap to leave a few descriptors for the requests'
    // own work, ends the connections that have waited longest beyond it (at least
    // one), then waits (at most `limit`) for some connection to leave and free one.
    void makeRoom(std::chrono::milliseconds limit);

private:
    // Called with the lock held.
    bool evictOldest(const Entry* spared);
    void evictBeyondCap(const Entry* spared);

    static constexpr std::size_t descriptorReserve = 8;

    mutable std::mutex mutex_;
    std::condition_variable left_;
    std::list<Entry> entries_;
    std::size_t live_ = 0;  // entries not yet ended
    std::size_t cap_;
};
