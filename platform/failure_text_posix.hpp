#pragma once
// The one form of a failed file operation's text on POSIX systems.
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// "<operation> <path>: <system message>"
inline std::string failureText(std::string_view operation, std::string_view path, int error) {
    return std::string(operation) + " " + std::string(path) + ": " + std::system_category().message(error);
}

}  // namespace platform
