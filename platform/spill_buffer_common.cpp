#include "platform/spill_buffer.hpp"

namespace platform {

Failure SpillBuffer::append(std::string_view bytes) {
    if (failure_) return failure_;
    if (!file_ && memory_.size() + bytes.size() <= inMemory_) {
        memory_.append(bytes);
        return std::nullopt;
    }
    if (!file_) {
        file_ = std::make_unique<SpoolFile>();
        failure_ = file_->open();
        if (!failure_) failure_ = file_->append(memory_);
        memory_ = std::string();
    }
    if (!failure_) failure_ = file_->append(bytes);
    return failure_;
}

Failure SpillBuffer::readBack(const std::function<bool(std::string_view)>& each) {
    if (file_) return file_->readBack(each);
    each(memory_);
    return std::nullopt;
}

}  // namespace platform
