#pragma once
#include <cstddef>
#include <string_view>

// How many leading bytes the sniffing rules look at.
inline constexpr std::size_t sniffLength = 512;

// The content type a browser would give these bytes, by the WHATWG MIME-sniffing
// rules (only the first sniffLength bytes are looked at). Text without binary bytes is
// "text/plain; charset=utf-8"; unknown binary data is "application/octet-stream".
std::string_view sniffContentType(std::string_view data);
