#include "http/serving_threads.hpp"

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

// The calling thread may begin to run the first loop well after start() (a busy
// machine): work posted meanwhile is still run once it does, whatever the watch did.
TEST(ServingThreads, ALoopWhoseThreadStartsLateStillRunsItsWork) {
    // Serves for good, as in the programs: never destroyed.
    auto* threads = new ServingThreads(2);
    threads->start();
    std::this_thread::sleep_for(100ms);  // many of the watch's looks
    std::promise<void> ran;
    boost::asio::post(threads->firstLoop(), [&] { ran.set_value(); });
    std::thread([threads] { threads->serveForever(); }).detach();
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// A step on a loop that blocks for long gets a helper: the loop's other work runs meanwhile.
TEST(ServingThreads, ABlockedLoopStillRunsItsOtherWork) {
    auto* threads = new ServingThreads(1);
    threads->start();
    std::thread([threads] { threads->serveForever(); }).detach();
    std::promise<void> blockedBegan, otherRan, release;
    auto released = release.get_future().share();
    boost::asio::post(threads->firstLoop(), [&, threads, released] {
        threads->blocking([&] {
            blockedBegan.set_value();
            released.wait_for(10s);
        });
    });
    blockedBegan.get_future().wait();
    boost::asio::post(threads->firstLoop(), [&] { otherRan.set_value(); });
    EXPECT_EQ(otherRan.get_future().wait_for(5s), std::future_status::ready);
    release.set_value();
}
