#include "http/connection_registry.hpp"

#include <algorithm>
#include <utility>

ConnectionRegistry::Slot::Slot(ConnectionRegistry& registry, std::function<void()> end, Clock::time_point accepted)
    : registry_(registry) {
    std::lock_guard lock(registry_.mutex_);
    entry_ = registry_.entries_.insert(registry_.entries_.end(), Entry{std::move(end), State::Idle, false, accepted});
    ++registry_.live_;
    registry_.evictBeyondCap(&*entry_);
}

ConnectionRegistry::Slot::~Slot() {
    std::function<void()> oneLeft;
    {
        std::lock_guard lock(registry_.mutex_);
        if (!entry_->evicted) --registry_.live_;
        registry_.entries_.erase(entry_);
        oneLeft = std::exchange(registry_.oneLeft_, nullptr);
    }
    if (oneLeft) oneLeft();
}

void ConnectionRegistry::Slot::waiting() {
    std::lock_guard lock(registry_.mutex_);
    entry_->state = State::Idle;
    if (served_) entry_->since = Clock::now();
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
    served_ = true;
    return !entry_->evicted;
}

bool ConnectionRegistry::Slot::evicted() const {
    std::lock_guard lock(registry_.mutex_);
    return entry_->evicted;
}

void ConnectionRegistry::makeRoom(std::function<void()> oneLeft) {
    std::lock_guard lock(mutex_);
    // From now on the cap leaves a few descriptors free, for what the requests themselves
    // open (a file, a command's pipes, the bridge's upstream connection).
    cap_ = std::max<std::size_t>(1, std::min(cap_, live_ > descriptorReserve ? live_ - descriptorReserve : 1));
    evictBeyondCap(nullptr);
    evictOldest(nullptr);
    // The descriptor is freed only when the ended connection closes it; with none to
    // end, a busy one that finishes frees one as well.
    oneLeft_ = std::move(oneLeft);
}

bool ConnectionRegistry::evictOldest(const Entry* spared) {
    Entry* oldest = nullptr;
    for (auto& entry : entries_)
        if (&entry != spared && entry.state != State::Busy && !entry.evicted && (!oldest || entry.since < oldest->since))
            oldest = &entry;
    if (!oldest) return false;
    oldest->evicted = true;
    --live_;
    if (oldest->end) oldest->end();
    return true;
}

// The connection that just came is spared: it is the one to serve.
void ConnectionRegistry::evictBeyondCap(const Entry* spared) {
    // When all are busy with requests none is ended.
    while (live_ > cap_ && evictOldest(spared)) {
    }
}
