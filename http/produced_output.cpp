#include "http/produced_output.hpp"

bool ProducedOutput::add(std::initializer_list<std::string_view> pieces) {
    std::unique_lock lock(mutex_);
    if (failed_) return false;
    for (auto piece : pieces) queued_.append(piece);
    if (!writing_) {
        writing_ = true;
        lock.unlock();
        startWriting_();
        lock.lock();
    }
    roomMade_.wait(lock, [this] { return failed_ || queued_.size() <= bound_; });
    return !failed_;
}

bool ProducedOutput::take(std::string& out) {
    std::lock_guard lock(mutex_);
    out.clear();
    out.swap(queued_);
    writing_ = !out.empty();
    roomMade_.notify_all();
    return writing_;
}

void ProducedOutput::failed() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    writing_ = false;
    queued_.clear();
    roomMade_.notify_all();
}
