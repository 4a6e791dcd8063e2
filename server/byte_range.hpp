#pragma once
#include <cstdint>
#include <string_view>

struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Reads a Range header against a body of `size` bytes. One "bytes=" range is
// honoured; no header, a malformed one or several ranges give the whole body.
ByteRange parseByteRange(std::string_view header, std::uint64_t size);
