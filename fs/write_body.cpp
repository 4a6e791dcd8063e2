#include "fs/write_body.hpp"

#include "platform/path_rules.hpp"
#include "http/request_rules.hpp"

WriteBody::WriteBody(std::string root)
    : root_(std::move(root)), decoder_({{"path", &path_}}, "content", this) {}

void WriteBody::begin(std::size_t member) {
    // The path as far as the body has told it; a later one is still honoured at the end.
    std::string path = decoder_.textSoFar(0);
    std::optional<std::string> target;
    if (!path.empty()) target = joinPath(root_, path);
    contents_[member] = std::make_unique<PendingContent>(target);
}

void WriteBody::piece(std::size_t member, std::string_view text) { contents_.at(member)->append(text); }

void WriteBody::act(Reply& reply) {
    const std::string target = joinPath(root_, path_);
    auto member = decoder_.streamedMember();
    platform::Failure failure = member ? contents_.at(*member)->commitTo(target)
                                       : platform::replaceFileContents(target, {});
    contents_.clear();
    if (failure) {
        errorReply(reply, 500, *failure);
        return;
    }
    jsonReply(reply, "{\"status\":\"success\"}\n");
}
