#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <thread>

#include "http/connection_registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Connections entered one after the other; `busy` ones are serving a request.
struct Crowd {
    ConnectionRegistry registry;
    std::deque<std::unique_ptr<ConnectionRegistry::Slot>> slots;
    std::deque<int> endings;  // how often each was told to end

    explicit Crowd(std::size_t cap) : registry(cap) {}

    ConnectionRegistry::Slot& enter(bool busy = false, Clock::time_point accepted = Clock::now()) {
        int& ended = endings.emplace_back(0);
        slots.push_back(std::make_unique<ConnectionRegistry::Slot>(registry, [&ended] { ++ended; }, accepted));
        if (busy) slots.back()->serving();
        // Entries are ordered by the time they began waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return *slots.back();
    }
    std::string evictedPattern() const {
        std::string pattern;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            pattern += slots[i]->evicted() ? 'x' : '.';
            EXPECT_EQ(endings[i], slots[i]->evicted() ? 1 : 0) << "connection " << i << " told to end";
        }
        return pattern;
    }
};

TEST(ConnectionRegistry, BeyondTheCapTheOldestIdleGoFirst) {
    struct Case {
        std::size_t cap;
        std::string busy;  // one letter per connection in order of arrival: b = serving
        std::string evicted;
    };
    const Case cases[] = {
        {3, "...", "..."},
        {3, "....", "x..."},
        {3, "......", "xxx..."},
        {3, "bb...", "..xx."},  // the busy ones stay, the newest is spared
        {2, "bbb.", "...."},    // nobody idle to end but the newcomer, who is kept
        {1, ".b.", "x.."},
    };
    for (const auto& c : cases) {
        Crowd crowd(c.cap);
        for (char kind : c.busy) crowd.enter(kind == 'b');
        EXPECT_EQ(crowd.evictedPattern(), c.evicted) << "cap " << c.cap << ", arrivals " << c.busy;
    }
}

TEST(ConnectionRegistry, AConnectionEndedWhileWaitingIsNotServed) {
    Crowd crowd(1);
    auto& first = crowd.enter();
    crowd.enter();
    EXPECT_FALSE(first.serving());
    // An ended connection that leaves is not counted twice: the next newcomer is again one too many.
    crowd.slots.pop_front();
    crowd.endings.pop_front();
    crowd.slots.back()->waiting();
    crowd.enter(true);
    EXPECT_EQ(crowd.evictedPattern(), "x.");
}

TEST(ConnectionRegistry, BodiesThatStopCountAndGoByTheirLastBytes) {
    Crowd crowd(2);
    auto& body = crowd.enter();
    body.receiving();
    crowd.enter();
    // Its last bytes came after the idle one began waiting: the idle one is older.
    body.progressed();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    crowd.enter();
    EXPECT_EQ(crowd.evictedPattern(), ".x.");
    crowd.enter();
    EXPECT_EQ(crowd.evictedPattern(), "xx..");
    EXPECT_FALSE(body.serving());
}

TEST(ConnectionRegistry, OutOfDescriptorsTheOldestWaitingMakeRoomWhateverTheCap) {
    Crowd crowd(100);
    crowd.enter(true);
    for (int i = 0; i < 11; ++i) crowd.enter();
    // 12 live: the cap falls to 12 - 8, the oldest waiting go down to it, and one more.
    crowd.registry.makeRoom({});
    EXPECT_EQ(crowd.evictedPattern(), ".xxxxxxxxx..");
    crowd.registry.makeRoom({});
    crowd.registry.makeRoom({});  // none left to end but the busy one, which stays
    EXPECT_EQ(crowd.evictedPattern(), ".xxxxxxxxxxx");
    // The lowered cap holds for newcomers: the newest is served, the one before it goes.
    crowd.enter();
    crowd.enter();
    EXPECT_EQ(crowd.evictedPattern(), ".xxxxxxxxxxxx.");
}

TEST(ConnectionRegistry, ConnectionsCountFromWhenTheyWereAccepted) {
    // Under load a connection may be entered, or first wait, after later ones: it is
    // still older than they are (a late first wait once ended the newest instead).
    Crowd crowd(2);
    const auto accepted = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    crowd.enter();
    crowd.enter(false, accepted);
    crowd.slots[0]->waiting();
    crowd.slots[1]->waiting();
    crowd.enter();
    EXPECT_EQ(crowd.evictedPattern(), ".x.");
    // After a request, the next wait counts from its own start.
    EXPECT_TRUE(crowd.slots[0]->serving());
    crowd.slots[0]->waiting();
    crowd.enter();
    EXPECT_EQ(crowd.evictedPattern(), ".xx.");
}

TEST(ConnectionRegistry, OutOfDescriptorsTheNextToLeaveIsTold) {
    Crowd crowd(100);
    crowd.enter();
    crowd.enter(true);
    int told = 0;
    crowd.registry.makeRoom([&told] { ++told; });
    EXPECT_EQ(told, 0);
    crowd.slots.pop_back();
    crowd.endings.pop_back();
    EXPECT_EQ(told, 1);
    crowd.enter();
    crowd.slots.pop_back();
    crowd.endings.pop_back();
    EXPECT_EQ(told, 1);  // once
}

}  // namespace
