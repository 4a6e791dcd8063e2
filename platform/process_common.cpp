#include "platform/process.hpp"

#include <string>

namespace platform {

std::string scriptFileName(int slot) {
    const std::string extension(scriptExtension());
    if (slot <= 1) return "quorven_exec" + extension;
    return "quorven_exec_" + std::to_string(slot) + extension;
}

}  // namespace platform
