/*
 * Collects a file's contents as they arrive and puts them in place at the end. The constructor
 * chooses between a temporary file beside the target and the spool, append feeds the chosen one,
 * and commitTo either commits directly or copies into a new replacement. The first write failure
 * stays in failure_, which stops later writes and is what commitTo returns.
 */
#include "fs/pending_content.hpp"

PendingContent::PendingContent(const std::optional<std::string>& target) {
    // Only a file that is replaced beside itself is written early: anything else (a
    // device, a folder, a refusal) is decided at the end, once the whole body decoded.
    if (target && !replacement_.open(*target, platform::InPlace::Refused)) besideOf_ = target;
}

void PendingContent::append(std::string_view bytes) {
    if (failure_ || bytes.empty()) return;
    if (besideOf_) failure_ = replacement_.append(bytes);
    else spool(bytes);
}

bool PendingContent::spool(std::string_view bytes) {
    // Exactly 1 MiB still fits in memory; once the file is open, even small pieces go there.
    if (!spoolFile_ && memory_.size() + bytes.size() <= inMemory) {
        memory_.append(bytes);
        return true;
    }
    if (!spoolFile_) {
        spoolFile_ = std::make_unique<platform::SpoolFile>();
        failure_ = spoolFile_->open();
        // The bytes held so far must go in first, or the contents would end up out of order.
        if (!failure_) failure_ = spoolFile_->append(memory_);
        memory_ = std::string();
    }
    if (!failure_) failure_ = spoolFile_->append(bytes);
    return !failure_;
}

platform::Failure PendingContent::moveInto(platform::FileReplacement& replacement) {
    // The copy callback can only answer true or false, so the cause of a failed write leaves
    // through this variable.
    platform::Failure written;
    auto copy = [&](std::string_view piece) {
        written = replacement.append(piece);
        return !written;
    };
    if (besideOf_) {
        if (auto failure = replacement_.readBack(copy)) return failure;
    } else if (spoolFile_) {
        if (auto failure = spoolFile_->readBack(copy)) return failure;
    } else {
        copy(memory_);
    }
    return written;
}

platform::Failure PendingContent::commitTo(const std::string& target) {
    if (failure_) return failure_;
    // If the guess was wrong, the bytes already written are read back and copied to the real
    // target.
    if (besideOf_ == target) return replacement_.commit();
    platform::FileReplacement replacement;
    if (auto failure = replacement.open(target, platform::InPlace::Allowed)) return failure;
    if (auto failure = moveInto(replacement)) return failure;
    return replacement.commit();
}
