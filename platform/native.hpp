#pragma once
// What the rest of the program may know about the operating system it runs on.
#include <string_view>

namespace platform {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
// The home reply names the separator the user's paths are written with.
inline constexpr std::string_view homeSeparator = "\\";
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
inline constexpr std::string_view homeSeparator = "/";
#endif

}  // namespace platform
