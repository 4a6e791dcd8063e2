#pragma once
#include <optional>
#include <string>
#include <string_view>

// The body of the write route: the path (relative to the project root) and the new contents.
struct WriteRequest {
    std::string path;
    // The new contents. When they needed no unescaping this is a view into the request
    // body, so a large file is not copied; otherwise it shows `decodedContent`. Views
    // make the record unsafe to copy or move: decode into the record where it is used.
    std::string_view content;
    std::string decodedContent;

    WriteRequest() = default;
    WriteRequest(const WriteRequest&) = delete;
    WriteRequest& operator=(const WriteRequest&) = delete;
};

// Returns the decoder's message when the body cannot be decoded.
std::optional<std::string> decodeBody(std::string_view body, WriteRequest& record);
