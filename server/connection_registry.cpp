#include "server/connection_registry.hpp"

using Clock = std::chrono::steady_clock;

ConnectionRegistry::Slot::Slot(ConnectionRegistry& registry, boost::asio::ip::tcp::socket& socket)
    : registry_(registry) {
    std::lock_guard lock(registry_.mutex_);
    entry_ = registry_.entries_.insert(registry_.entries_.end(), Entry{&socket, true, false, Clock::now()});
    ++registry_.live_;
    registry_.evictBeyondCap(&*entry_);
}

ConnectionRegistry::Slot::~Slot() {
    std::lock_guard lock(registry_.mutex_);
    if (!entry_->evicted) --registry_.live_;
    registry_.entries_.erase(entry_);
}

void ConnectionRegistry::Slot::waiting() {
    std::lock_guard lock(registry_.mutex_);
    entry_->idle = true;
    entry_->since = Clock::now();
}

bool ConnectionRegistry::Slot::serving() {
    std::lock_guard lock(registry_.mutex_);
    entry_->idle = false;
    return !entry_->evicted;
}

bool ConnectionRegistry::Slot::evicted() const {
    std::lock_guard lock(registry_.mutex_);
    return entry_->evicted;
}

// Called with the lock held. The connection that just came is spared: it is the one to serve.
void ConnectionRegistry::evictBeyondCap(const Entry* spared) {
    while (live_ > cap_) {
        Entry* oldest = nullptr;
        for (auto& entry : entries_)
            if (&entry != spared && entry.idle && !entry.evicted && (!oldest || entry.since < oldest->since)) oldest = &entry;
        if (!oldest) return;  // all are busy with requests: none is ended
        oldest->evicted = true;
        --live_;
        // Wakes its thread, which is waiting for a request, and lets it end the connection.
        boost::system::error_code ignored;
        oldest->socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
}
