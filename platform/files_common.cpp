#include "platform/files.hpp"

namespace platform {

// One form for both systems: a whole replacement is a streamed one given all at once.
Failure replaceFileContents(const std::string& path, std::string_view data) {
    FileReplacement replacement;
    if (auto failure = replacement.open(path, InPlace::Allowed)) return failure;
    if (auto failure = replacement.append(data)) return failure;
    return replacement.commit();
}

}  // namespace platform
