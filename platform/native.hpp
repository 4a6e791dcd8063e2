#pragma once
// What the rest of the program may know about the operating system it runs on.
#include <string_view>

namespace platform {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
// The home reply names the separator the user's paths are written with.
inline constexpr std::string_view homeSeparator = "\\";
// Which interpreter reads a command line (the studio splits lines as it does).
inline constexpr std::string_view commandShell = "cmd";
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
inline constexpr std::string_view homeSeparator = "/";
inline constexpr std::string_view commandShell = "sh";
#endif

}  // namespace platform
