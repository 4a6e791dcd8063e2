#pragma once
// The new contents of a file while the request that carries them is still arriving.
// When the file is known as they start they go straight to its temporary file, so a
// save costs one pass over the bytes; otherwise they are spooled (in memory up to a
// bound, then in a private temporary file) and moved in once the file is known.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/spool_file.hpp"

class PendingContent {
public:
    // `target`: the file the contents are meant for, if it is known yet.
    explicit PendingContent(const std::optional<std::string>& target);

    void append(std::string_view bytes);

    // Puts the contents in place of the file at `target`, whatever target was
    // guessed at the start. Dropped without it, nothing is left behind.
    platform::Failure commitTo(const std::string& target);

private:
    bool spool(std::string_view bytes);
    platform::Failure moveInto(platform::FileReplacement& replacement);

    // Beyond this many bytes the spool moves from memory to a file.
    static constexpr std::size_t inMemory = 1 << 20;

    std::optional<std::string> besideOf_;  // the target whose temporary file holds the bytes
    platform::FileReplacement replacement_;
    std::string memory_;
    std::unique_ptr<platform::SpoolFile> spoolFile_;
    platform::Failure failure_;  // a write that failed; later bytes are dropped
};
