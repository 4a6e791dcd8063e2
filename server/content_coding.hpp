#pragma once
#include <string_view>

// Reads an Accept-Encoding header: true when it lets the reply be gzip-compressed,
// named as "gzip" (or its old alias "x-gzip") or covered by "*", with a weight
// above zero. No header, or one that names neither, keeps the identity bytes.
bool acceptsGzip(std::string_view acceptEncoding);
