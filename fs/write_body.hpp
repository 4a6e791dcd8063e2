#pragma once
// The body of the write route, taken as it arrives: {"path", "content"}, the path
// relative to the project root. The contents go on to their file as they are decoded,
// whichever key comes first; the file is replaced only once the whole body decoded.
#include <memory>
#include <string>

#include "fs/pending_content.hpp"
#include "http/body_decoding.hpp"
#include "http/body_sink.hpp"

class WriteBody final : public BodySink, private StreamedText {
public:
    explicit WriteBody(std::string root);

    void take(std::string_view bytes) override { decoder_.write(bytes); }
    std::optional<std::string> decodeError() override;
    void act(Reply& reply) override;
    // Drops what the body has brought so far: the temporary file goes at once and the
    // target is left as it was. Dropping the sink does the same; for a connection
    // ended mid-body (a time limit) that wants it gone before it lets go of the sink.
    void abandon();

private:
    void begin(std::size_t member) override;
    void piece(std::size_t member, std::string_view text) override;

    std::string root_;
    std::string path_;
    // The contents of one member at a time, whatever the body repeats: the member that
    // counts if the body ended here (the decoder: the last member, in order of first
    // appearance, whose value is a string). The member a later one displaced is dropped.
    std::unique_ptr<PendingContent> content_;
    std::optional<std::size_t> contentMember_;
    BodyDecoder decoder_;
};
