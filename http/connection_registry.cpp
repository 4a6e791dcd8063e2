#include "http/connection_registry.hpp"

#include <algorithm>

using Clock = std::chrono::steady_clock;

ConnectionRegistry::Slot::Slot(ConnectionRegistry& registry, boost::asio::ip::tcp::socket& socket,
                               Clock::time_point accepted)
    : registry_(registry) {
    std::lock_guard lock(registry_.mutex_);
    entry_ = registry_.entries_.insert(registry_.entries_.end(), Entry{&socket, State::Idle, false, accepted});
    ++registry_.live_;
    registry_.evictBeyondCap(&*entry_);
}

ConnectionRegistry::Slot::~Slot() {
    {
        std::lock_guard lock(registry_.mutex_);
        if (!entry_->evicted) --registry_.live_;
        registry_.entries_.erase(entry_);
    }
    registry_.left_.notify_all();
}

void ConnectionRegistry::Slot::waiting() {
    std::lock_guard lock(registry_.mutex_);
    entry_->state = State::Idle;
    entry_->since = Clock::now();
}

void ConnectionRegistry::Slot::receiving() {
    std::lock_guard lock(registry_.mutex_);
    entry_->state = State::Receiving;
    entry_->since = Clock::now();
}

void ConnectionRegistry::Slot::progressed() {
    std::lock_guard lock(registry_.mutex_);
    entry_->since = Clock::now();
}

bool ConnectionRegistry::Slot::serving() {
    std::lock_guard lock(registry_.mutex_);
    entry_->state = State::Busy;
    return !entry_->evicted;
}

bool ConnectionRegistry::Slot::evicted() const {
    std::lock_guard lock(registry_.mutex_);
    return entry_->evicted;
}

void ConnectionRegistry::makeRoom(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // From now on the cap leaves a few descriptors free, for what the requests themselves
    // open (a file, a command's pipes, the bridge's upstream connection).
    cap_ = std::max<std::size_t>(1, std::min(cap_, live_ > descriptorReserve ? live_ - descriptorReserve : 1));
    evictBeyondCap(nullptr);
    evictOldest(nullptr);
    // The descriptor is freed only when the ended connection's thread closes it; with
    // none to end, a busy one that finishes frees one as well.
    left_.wait_for(lock, limit);
}

bool ConnectionRegistry::evictOldest(const Entry* spared) {
    Entry* oldest = nullptr;
    for (auto& entry : entries_)
        if (&entry != spared && entry.state != State::Busy && !entry.evicted && (!oldest || entry.since < oldest->since))
            oldest = &entry;
    if (!oldest) return false;
    oldest->evicted = true;
    --live_;
    // Wakes its thread, which is waiting for bytes, and lets it end the connection.
    boost::system::error_code ignored;
    oldest->socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    return true;
}

// The connection that just came is spared: it is the one to serve.
void ConnectionRegistry::evictBeyondCap(const Entry* spared) {
    // When all are busy with requests none is ended.
    while (live_ > cap_ && evictOldest(spared)) {
    }
}
