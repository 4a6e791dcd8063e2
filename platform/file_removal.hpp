#pragma once
// Removing one plain file of the project: never a folder, a link or a device, and
// only inside the root by where its path leads (as project_moves.hpp says).
#include <string>

namespace platform {

enum class Removal { Removed, Missing, NotAPlainFile, Outside, Failed };

struct RemovalResult {
    Removal outcome = Removal::Failed;
    std::string failure;  // "remove <path>: <system message>" unless Removed
};

// path: relative to root, "/" between names, no "." or "..".
RemovalResult removePlainFile(const std::string& root, const std::string& path);

}  // namespace platform
