#pragma once
// The bytes of a reply produced while it goes out (a command's output), handed from
// the pool thread that produces them to the connection that writes them. The producer
// waits only while more than a bound waits to go out, so it never runs far ahead of a
// slow client, and learns that the client is gone once a write has failed.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class ProducedOutput {
public:
    // `startWriting` is called (from the producer's thread) when bytes wait and no write
    // is under way; it must make the connection call take() soon, on its own strand.
    ProducedOutput(std::size_t bound, std::function<void()> startWriting)
        : bound_(bound), startWriting_(std::move(startWriting)) {}

    // The producer's side: queues the pieces as one; false once writing has failed.
    bool add(std::initializer_list<std::string_view> pieces);

    // The writer's side: what waits, moved into `out`; false (and writing counts as
    // stopped) when nothing does.
    bool take(std::string& out);
    // A write failed: the producer is told at its next add, or at once if it waits.
    void failed();

private:
    const std::size_t bound_;
    const std::function<void()> startWriting_;
    std::mutex mutex_;
    std::condition_variable roomMade_;
    std::string queued_;
    bool writing_ = false;
    bool failed_ = false;
};
