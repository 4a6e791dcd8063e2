#pragma once
// What the bridge knows about its model server: whether it answered lately, the
// models it lists, and why not when it did not. Refreshed in the background so
// that /health answers at once (the studio waits one second for it).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/upstream_choice.hpp"

struct UpstreamView {
    bool up = false;
    bool checked = false;
    std::string message;  // why not, when not up
    std::vector<std::string> models;
};

// The model ids of a "/v1/models" reply ({"data":[{"id"}]}), in its order.
std::vector<std::string> listedModels(std::string_view body);

class UpstreamWatch {
public:
    explicit UpstreamWatch(UpstreamChoice& choice);

    // Probes once now, then keeps the view fresh on its own thread for the program's life.
    void start();
    UpstreamView view();
    // Asks the server now (a few seconds at most) and returns what it said.
    UpstreamView refresh();
    // A prompt's outcome is news about the server too (when it asked the server chosen now).
    void report(bool up, const std::string& message, std::uint64_t generation);
    // The choice changed: what was known is forgotten and the new server asked at once.
    void retarget();
    // Heard on the watch's own thread after each look that found the server up, with
    // its models and its list's body (to learn more about them without a prompt waiting).
    void onModels(std::function<void(const std::vector<std::string>&, const std::string&)> listener) {
        modelsListener_ = std::move(listener);
    }

private:
    void probe();
    void update(UpstreamView next, const UpstreamTarget& target);

    UpstreamChoice& choice_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    UpstreamView view_;
    std::string listBody_;
    std::function<void(const std::vector<std::string>&, const std::string&)> modelsListener_;
    std::chrono::steady_clock::time_point checkedAt_;
};
