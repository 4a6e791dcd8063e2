#pragma once
// Removing one plain file: never a folder, a link or a device.
#include <string>

namespace platform {

enum class Removal { Removed, Missing, NotAPlainFile, Failed };

struct RemovalResult {
    Removal outcome = Removal::Failed;
    std::string failure;  // "remove <path>: <system message>" unless Removed
};

RemovalResult removePlainFile(const std::string& path);

}  // namespace platform
