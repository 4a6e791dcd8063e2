#pragma once
// The open connections, so that their number stays bounded: beyond the cap the
// connections that have waited longest for a request are closed, and a new client
// is still served. Connections in the middle of a request are never closed.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>

class ConnectionRegistry {
    struct Entry {
        boost::asio::ip::tcp::socket* socket;
        bool idle = true;
        bool evicted = false;
        std::chrono::steady_clock::time_point since;
    };

public:
    explicit ConnectionRegistry(std::size_t cap) : cap_(cap) {}

    // One connection's place in the registry, for as long as its thread serves it.
    class Slot {
    public:
        // Enters the connection; beyond the cap the oldest idle ones are ended.
        Slot(ConnectionRegistry& registry, boost::asio::ip::tcp::socket& socket);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // Waiting for a request: the connection may be ended to make room.
        void waiting();
        // A request has arrived. False when the connection was ended meanwhile.
        bool serving();
        bool evicted() const;

    private:
        ConnectionRegistry& registry_;
        std::list<Entry>::iterator entry_;
    };

private:
    void evictBeyondCap(const Entry* spared);

    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t live_ = 0;  // entries not yet ended
    std::size_t cap_;
};
