#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "http/body_decoding.hpp"

// The body of the change-root, make-folder and remove routes: a path.
struct PathRequest {
    std::string path;
};

// Returns the decoder's message when the body cannot be decoded.
inline std::optional<std::string> decodeBody(std::string_view body, PathRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}
