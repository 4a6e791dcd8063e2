#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <deque>
#include <memory>
#include <thread>

#include "http/connection_registry.hpp"

namespace {

using tcp = boost::asio::ip::tcp;

// Connections entered one after the other; `busy` ones are serving a request.
struct Crowd {
    boost::asio::io_context io;
    ConnectionRegistry registry;
    std::deque<tcp::socket> sockets;
    std::deque<std::unique_ptr<ConnectionRegistry::Slot>> slots;

    explicit Crowd(std::size_t cap) : registry(cap) {}

    ConnectionRegistry::Slot& enter(bool busy = false) {
        sockets.emplace_back(io);
        slots.push_back(std::make_unique<ConnectionRegistry::Slot>(registry, sockets.back()));
        if (busy) slots.back()->serving();
        // Entries are ordered by the time they began waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return *slots.back();
    }
    std::string evictedPattern() const {
        std::string pattern;
        for (const auto& slot : slots) pattern += slot->evicted() ? 'x' : '.';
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

// Each connection's thread may start later than the accept of the next one: the
// order that counts is the accept's, not the order the threads entered.
TEST(ConnectionRegistry, ConnectionsCountFromTheirAccept) {
    boost::asio::io_context io;
    ConnectionRegistry registry(2);
    std::deque<tcp::socket> sockets;
    std::deque<std::unique_ptr<ConnectionRegistry::Slot>> slots;
    const auto now = std::chrono::steady_clock::now();
    // Entered in this order, accepted 30, 10 and 20 ms ago.
    for (int agoMs : {30, 10, 20}) {
        sockets.emplace_back(io);
        slots.push_back(std::make_unique<ConnectionRegistry::Slot>(registry, sockets.back(),
                                                                   now - std::chrono::milliseconds(agoMs)));
    }
    std::string pattern;
    for (const auto& slot : slots) pattern += slot->evicted() ? 'x' : '.';
    // The newcomer is spared; of the other two, the one accepted first goes.
    EXPECT_EQ(pattern, "x..");
    sockets.emplace_back(io);
    slots.push_back(std::make_unique<ConnectionRegistry::Slot>(registry, sockets.back(), now - std::chrono::milliseconds(25)));
    pattern.clear();
    for (const auto& slot : slots) pattern += slot->evicted() ? 'x' : '.';
    EXPECT_EQ(pattern, "x.x.");
}

TEST(ConnectionRegistry, AConnectionEndedWhileWaitingIsNotServed) {
    Crowd crowd(1);
    auto& first = crowd.enter();
    crowd.enter();
    EXPECT_FALSE(first.serving());
    // An ended connection that leaves is not counted twice: the next newcomer is again one too many.
    crowd.slots.pop_front();
    crowd.sockets.pop_front();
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
    crowd.registry.makeRoom(std::chrono::milliseconds(0));
    EXPECT_EQ(crowd.evictedPattern(), ".xxxxxxxxx..");
    crowd.registry.makeRoom(std::chrono::milliseconds(0));
    crowd.registry.makeRoom(std::chrono::milliseconds(0));  // none left to end but the busy one, which stays
    EXPECT_EQ(crowd.evictedPattern(), ".xxxxxxxxxxx");
    // The lowered cap holds for newcomers: the newest is served, the one before it goes.
    crowd.enter();
    crowd.enter();
    EXPECT_EQ(crowd.evictedPattern(), ".xxxxxxxxxxxx.");
}

}  // namespace
