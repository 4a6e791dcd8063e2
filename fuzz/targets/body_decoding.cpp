// Request bodies: any bytes either decode or give a message, never a crash; a
// body that decodes does so the same way for every record that shares a key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/body_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    WriteRequest write;
    PathRequest path;
    CommandRequest command;
    auto writeError = decodeBody(body, write);
    auto pathError = decodeBody(body, path);
    decodeBody(body, command);
    if (writeError && writeError->empty()) std::abort();  // a refusal always says why
    // "path" is decoded alike by both records, unless "content" alone was refused.
    if (!writeError && (pathError || path.path != write.path)) std::abort();
    return 0;
}
