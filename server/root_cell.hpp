/*
 * Guards one string with a mutex; copy() returns a separate string, so a later replace() cannot
 * change what a caller already holds.
 */
#pragma once
// The project root, the only state requests share.
#include <mutex>
#include <string>

class RootCell {
public:
    explicit RootCell(std::string root) : root_(std::move(root)) {}

    std::string copy() const {
        std::lock_guard lock(mutex_);
        return root_;
    }

    void replace(std::string root) {
        std::lock_guard lock(mutex_);
        root_ = std::move(root);
    }

private:
    mutable std::mutex mutex_;
    std::string root_;
};
