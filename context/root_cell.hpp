#pragma once
// The project root, the only state requests share, with the key in the addresses of
// the live preview's files: a new key for every root, so an address learnt for one
// project never reads the next.
#include <mutex>
#include <string>

#include "platform/random.hpp"

class RootCell {
public:
    explicit RootCell(std::string root) : root_(std::move(root)) {}

    std::string copy() const {
        std::lock_guard lock(mutex_);
        return root_;
    }

    struct Project {
        std::string root;
        std::string previewKey;
    };

    // The root and its key, as one.
    Project project() const {
        std::lock_guard lock(mutex_);
        return {root_, previewKey_};
    }

    void replace(std::string root) {
        std::string key = platform::randomHex(16);
        std::lock_guard lock(mutex_);
        root_ = std::move(root);
        previewKey_ = std::move(key);
    }

private:
    mutable std::mutex mutex_;
    std::string root_;
    std::string previewKey_ = platform::randomHex(16);
};
