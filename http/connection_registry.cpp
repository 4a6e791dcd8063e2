#include "http/connection_registry.hpp"

#include <algorithm>
#include <utility>

namespace {
std::chrono::steady_clock::rep nowCount() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
}  // namespace

ConnectionRegistry::Slot::Slot(ConnectionRegistry& registry, std::function<void()> end, Clock::time_point accepted)
    : registry_(registry) {
    std::lock_guard lock(registry_.mutex_);
    entry_ = registry_.entries_.emplace(registry_.entries_.end(), std::move(end), accepted);
    ++registry_.live_;
    registry_.evictBeyondCap(&*entry_);
}

ConnectionRegistry::Slot::~Slot() {
    std::function<void()> oneLeft;
    {
        std::lock_guard lock(registry_.mutex_);
        if (entry_->state.load() != State::Ended) --registry_.live_;
        registry_.entries_.erase(entry_);
        oneLeft = std::exchange(registry_.oneLeft_, nullptr);
    }
    if (oneLeft) oneLeft();
}

bool ConnectionRegistry::Slot::become(State state) {
    State was = entry_->state.load();
    while (was != State::Ended)
        if (entry_->state.compare_exchange_weak(was, state)) return true;
    return false;
}

void ConnectionRegistry::Slot::waiting() {
    if (served_) entry_->since.store(nowCount());
    become(State::Idle);
}

void ConnectionRegistry::Slot::receiving() {
    entry_->since.store(nowCount());
    become(State::Receiving);
}

void ConnectionRegistry::Slot::progressed() { entry_->since.store(nowCount()); }

bool ConnectionRegistry::Slot::serving() {
    served_ = true;
    return become(State::Busy);
}

bool ConnectionRegistry::Slot::evicted() const { return entry_->state.load() == State::Ended; }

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
    for (;;) {
        Entry* oldest = nullptr;
        State oldestState = State::Idle;
        Clock::rep oldestSince = 0;
        for (auto& entry : entries_) {
            const State state = entry.state.load();
            if (&entry == spared || state == State::Busy || state == State::Ended) continue;
            const Clock::rep since = entry.since.load();
            if (!oldest || since < oldestSince) {
                oldest = &entry;
                oldestState = state;
                oldestSince = since;
            }
        }
        if (!oldest) return false;
        // It may have begun a request (or a body) since it was looked at: then look again.
        if (!oldest->state.compare_exchange_strong(oldestState, State::Ended)) continue;
        --live_;
        if (oldest->end) oldest->end();
        return true;
    }
}

// The connection that just came is spared: it is the one to serve.
void ConnectionRegistry::evictBeyondCap(const Entry* spared) {
    // When all are busy with requests none is ended.
    while (live_ > cap_ && evictOldest(spared)) {
    }
}
