#pragma once
// The system's path rules, lexical only (no disk access): cleaning, joining, parent;
// shared by the file routes and the command runner. Windows paths take both
// separators and a volume name (drive letter or \\host\share); POSIX paths take
// only "/", so a backslash there is an ordinary character of a name.
#include <optional>
#include <string>
#include <string_view>

#include "platform/native.hpp"

using platform::PathStyle;

// "." segments vanish, ".." removes the segment before it, repeated separators
// collapse; an empty result is ".". Windows results use "\".
std::string cleanPath(std::string_view path, PathStyle style = platform::nativePathStyle);

// Joins with a separator and cleans. An empty element is skipped; the second part
// is always appended, even when it starts with a separator or a drive letter.
std::string joinPath(std::string_view base, std::string_view name, PathStyle style = platform::nativePathStyle);

// The folder holding path; a root is its own parent and a single name gives ".".
std::string parentPath(std::string_view path, PathStyle style = platform::nativePathStyle);

// Every separator written as "/" (Windows); POSIX paths come back unchanged.
std::string withForwardSlashes(std::string_view path, PathStyle style = platform::nativePathStyle);

// True when path does not depend on a current folder: "/x" on POSIX; "C:\x" or
// "\\host\share\x" on Windows (a bare "\x" or "C:x" still depends on one).
bool isAbsolutePath(std::string_view path, PathStyle style = platform::nativePathStyle);

// True when a name of path (split at every separator the system has) begins with ".":
// a hidden name (".env", ".git"), or "." and "..".
bool hasHiddenName(std::string_view path, PathStyle style = platform::nativePathStyle);

// When path is base or lies under it (both compared cleaned, lexically), the part
// after base with "/" separators ("" for base itself); nothing otherwise.
std::optional<std::string> pathUnder(std::string_view base, std::string_view path,
                                     PathStyle style = platform::nativePathStyle);
