#include "http/blocking_pool.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

// Submits a step that holds its thread until `released`; returns once it runs.
static void holdThread(BlockingPool& pool, std::shared_future<void> released) {
    // Shared: the step may still be inside set_value when the wait below returns.
    auto began = std::make_shared<std::promise<void>>();
    auto running = began->get_future();
    ASSERT_TRUE(pool.submit([began, released] {
        began->set_value();
        released.wait_for(10s);
    }));
    running.wait();
}

// Steps that block for long hold their threads; others still run on threads of their
// own, and once every thread and the queue are taken the next step is refused, not kept.
TEST(BlockingPool, LongStepsLeaveRoomThenTheFullPoolRefuses) {
    auto* pool = new BlockingPool(2, 1);  // never destroyed, as in the programs
    std::promise<void> release;
    auto released = release.get_future().share();
    holdThread(*pool, released);
    std::promise<void> quickRan;
    ASSERT_TRUE(pool->submit([&] { quickRan.set_value(); }));
    EXPECT_EQ(quickRan.get_future().wait_for(5s), std::future_status::ready);

    holdThread(*pool, released);
    std::promise<void> queuedRan;
    EXPECT_TRUE(pool->submit([&] { queuedRan.set_value(); }));  // waits in the queue
    EXPECT_FALSE(pool->submit([] {}));                         // the queue is full
    release.set_value();
    EXPECT_EQ(queuedRan.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_LE(pool->threads(), 2u);
}

// Threads end after a while without work, and the pool makes them again when work comes.
TEST(BlockingPool, IdleThreadsEndAndComeBack) {
    auto* pool = new BlockingPool(4, 4, 50ms);
    std::promise<void> ran;
    ASSERT_TRUE(pool->submit([&] { ran.set_value(); }));
    ran.get_future().wait();
    for (int i = 0; i < 200 && pool->threads() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool->threads(), 0u);
    std::promise<void> again;
    ASSERT_TRUE(pool->submit([&] { again.set_value(); }));
    EXPECT_EQ(again.get_future().wait_for(5s), std::future_status::ready);
}
