#pragma once
// The open connections, so that their number stays bounded: beyond the cap the
// connections that have waited longest for a request, or for the next bytes of a
// body that stopped coming, are ended, and a new client is still served.
// Connections whose request is being acted on are never ended.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

class ConnectionRegistry {
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Receiving, Busy };
    struct Entry {
        std::function<void()> end;
        State state = State::Idle;
        bool evicted = false;
        // When it began waiting, or last received a piece of its body.
        Clock::time_point since;
    };

public:
    explicit ConnectionRegistry(std::size_t cap) : cap_(cap) {}

    // One connection's place in the registry, for as long as it is served.
    class Slot {
    public:
        // Enters a connection accepted at `accepted`, waiting for its first request;
        // beyond the cap the longest waiting ones are ended. `end` is called (with the
        // registry locked, so it must only start the ending) when this one is.
        Slot(ConnectionRegistry& registry, std::function<void()> end, Clock::time_point accepted = Clock::now());
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // Waiting for the next request: the connection may be ended to make room. The
        // wait for the first request counts from when the connection was accepted.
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
        bool served_ = false;
    };

    // Out of descriptors: lowers the cap to leave a few descriptors for the requests'
    // own work and ends the connections that have waited longest beyond it (at least
    // one). `oneLeft` is called once, when some connection next leaves and frees one.
    void makeRoom(std::function<void()> oneLeft);

private:
    // Called with the lock held.
    bool evictOldest(const Entry* spared);
    void evictBeyondCap(const Entry* spared);

    static constexpr std::size_t descriptorReserve = 8;

    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    std::function<void()> oneLeft_;
    std::size_t live_ = 0;  // entries not yet ended
    std::size_t cap_;
};
