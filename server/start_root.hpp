#pragma once
// Settling the project root at start-up from the command line.
#include <optional>
#include <string>
#include <string_view>

struct StartRoot {
    std::string root;                   // may be empty: the fallbacks then apply
    std::string startFolder;            // the folder asked for at start (empty: none)
    bool fromLink = false;              // asked for by a quorven:// link, not by the user's own command line
    std::optional<std::string> logged;  // a log line to write ("Invalid URI: ...")
};

// The root named by the first argument: a folder as given becomes the root. The
// "path" of a quorven:// link is only asked for: the root stays the fallback until
// the user agrees in the studio (a link can come from any page), and a network share
// or device path ("\\host\share", "//host/share", "\\?\", "\\.\") is refused.
StartRoot rootFromArgument(const std::optional<std::string>& argument);

// The full rule: the argument, else the home folder, else the working folder.
StartRoot settleStartRoot(const std::optional<std::string>& argument);

// A path that starts with two separators of either kind: a network share or a
// device namespace on Windows.
bool shareOrDevicePath(std::string_view path);
