#pragma once
#include <string_view>

// The content type a browser would give these bytes, by the WHATWG MIME-sniffing
// rules (only the first 512 bytes are looked at). Text without binary bytes is
// "text/plain; charset=utf-8"; unknown binary data is "application/octet-stream".
std::string_view sniffContentType(std::string_view data);
