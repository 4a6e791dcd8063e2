#pragma once
#include <optional>
#include <string>
#include <string_view>

// The body of the change-root and make-folder routes: a path taken as it is.
struct PathRequest {
    std::string path;
};

// Returns the decoder's message when the body cannot be decoded.
std::optional<std::string> decodeBody(std::string_view body, PathRequest& record);
