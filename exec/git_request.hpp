#pragma once
// The bodies of the git routes that change something.
#include <optional>
#include <string>
#include <string_view>

#include "http/body_decoding.hpp"

// Stage, unstage, discard: one path relative to the project root ("." for all of it).
struct GitPathRequest {
    std::string path;
};

struct GitCommitRequest {
    std::string message;
};

struct GitBranchRequest {
    std::string branch;
};

inline std::optional<std::string> decodeBody(std::string_view body, GitPathRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}

inline std::optional<std::string> decodeBody(std::string_view body, GitCommitRequest& record) {
    return decodeTextFields(body, {{"message", &record.message}});
}

inline std::optional<std::string> decodeBody(std::string_view body, GitBranchRequest& record) {
    return decodeTextFields(body, {{"branch", &record.branch}});
}
