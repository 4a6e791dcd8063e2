#pragma once
// The body of the write route, taken as it arrives: {"path", "content"}, the path
// relative to the project root. The contents go on to their file as they are decoded,
// whichever key comes first; the file is replaced only once the whole body decoded.
#include <map>
#include <memory>
#include <string>

#include "fs/pending_content.hpp"
#include "http/body_decoding.hpp"
#include "http/body_sink.hpp"

class WriteBody final : public BodySink, private StreamedText {
public:
    explicit WriteBody(std::string root);

    void take(std::string_view bytes) override { decoder_.write(bytes); }
    std::optional<std::string> decodeError() override { return decoder_.finish(); }
    void act(Reply& reply) override;

private:
    void begin(std::size_t member) override;
    void piece(std::size_t member, std::string_view text) override;

    std::string root_;
    std::string path_;
    // One per member that named the contents (a key may be repeated); the decoder says which counts.
    std::map<std::size_t, std::unique_ptr<PendingContent>> contents_;
    BodyDecoder decoder_;
};
