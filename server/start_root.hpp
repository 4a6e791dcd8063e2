#pragma once
// Settling the project root at start-up from the command line.
#include <optional>
#include <string>

struct StartRoot {
    std::string root;                   // may be empty: the fallbacks then apply
    std::optional<std::string> logged;  // a log line to write ("Invalid URI: ...")
};

// The root named by the first argument: a folder as given, or the "path" of a
// quorven:// link.
StartRoot rootFromArgument(const std::optional<std::string>& argument);

// The full rule: the argument, else the home folder, else the working folder.
StartRoot settleStartRoot(const std::optional<std::string>& argument);
