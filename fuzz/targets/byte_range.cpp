// Range headers: the first eight bytes give the body's size, the rest is the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server/byte_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t bodySize;
    std::memcpy(&bodySize, data, 8);
    // Small sizes are where the edges are; keep most runs there.
    if (data[7] & 0x80) bodySize &= 0xFFFF;
    std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);
    ByteRange range = parseByteRange(header, bodySize);
    if (range.kind == ByteRange::Kind::Part) {
        // A part is never empty and never reaches past the body.
        if (range.length == 0 || range.first >= bodySize || range.length > bodySize - range.first) std::abort();
    }
    // Only a "bytes=" header can ask for less than the whole body.
    if (range.kind != ByteRange::Kind::Whole && !header.starts_with("bytes=")) std::abort();
    return 0;
}
