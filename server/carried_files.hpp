#pragma once
// The studio's files, carried inside the program (see cmake/CarriedFiles.cmake).
#include <string_view>
#include <vector>

namespace carried {

struct File {
    std::string_view path;   // served path, always starting with "/"
    std::string_view bytes;  // lives as long as the program
    std::string_view etag;   // quoted content hash, made at build time
    std::string_view gzipBytes;  // the same content gzip-compressed; empty when not worth it
    std::string_view gzipEtag;   // the compressed form's own tag
};

std::vector<File> allFiles();

// A short hash of the carried files; it changes whenever one of them does.
std::string_view version();

}  // namespace carried
