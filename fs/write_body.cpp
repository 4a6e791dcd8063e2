#include "fs/write_body.hpp"

#include "platform/path_rules.hpp"
#include "http/request_rules.hpp"

WriteBody::WriteBody(std::string root)
    : root_(std::move(root)), decoder_({{"path", &path_}}, "content", this) {}

void WriteBody::begin(std::size_t member) {
    // An earlier member's value counts only if every later one ends up null: not kept.
    if (contentMember_ && member < *contentMember_) return;
    content_.reset();  // its temporary file goes before the next one is made
    contentMember_ = member;
    // The path as far as the body has told it; a later one is still honoured at the end.
    std::string path = decoder_.textSoFar(0);
    std::optional<std::string> target;
    if (!path.empty()) target = joinPath(root_, path);
    content_ = std::make_unique<PendingContent>(target);
}

void WriteBody::piece(std::size_t member, std::string_view text) {
    if (member == contentMember_) content_->append(text);
}

std::optional<std::string> WriteBody::decodeError() {
    if (auto error = decoder_.finish()) return error;
    auto member = decoder_.streamedMember();
    if (member && member != contentMember_)
        return std::string("invalid request body: the contents are named more than once, and the ones that count "
                           "were not kept");
    return std::nullopt;
}

void WriteBody::abandon() {
    content_.reset();
    contentMember_.reset();
}

void WriteBody::act(Reply& reply) {
    const std::string target = joinPath(root_, path_);
    auto member = decoder_.streamedMember();
    platform::Failure failure = member ? content_->commitTo(target) : platform::replaceFileContents(target, {});
    content_.reset();
    if (failure) {
        errorReply(reply, 500, *failure);
        return;
    }
    jsonReply(reply, "{\"status\":\"success\"}\n");
}
