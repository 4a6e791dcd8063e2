#include "bridge/upstream_driver.hpp"

UpstreamDriver::Result UpstreamDriver::run(const bool& done, Clock::time_point deadline) {
    // Often enough that a closed studio tab stops the model server at once.
    constexpr auto tick = std::chrono::milliseconds(100);
    Result result = Result::completed;
    io_.restart();
    while (!done) {
        const auto now = Clock::now();
        if (result == Result::completed) {
            if (now >= deadline) result = Result::timedOut;
            else if (clientGone_ && clientGone_()) result = Result::clientGone;
            // The operation ends with an error once its socket is closed; run on until it has.
            if (result != Result::completed && abort_) abort_();
        }
        auto wait = result == Result::completed ? std::min<Clock::duration>(tick, deadline - now) : tick;
        io_.run_one_for(std::max<Clock::duration>(wait, std::chrono::milliseconds(1)));
    }
    return result;
}
