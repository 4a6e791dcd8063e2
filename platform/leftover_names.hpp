#pragma once
// The names of the files an agent makes for a moment (leftovers.hpp).
#include <string_view>

namespace platform {

// ".<name>.vantrel-<16 hex>.tmp": a save's temporary file.
bool isSaveTemporary(std::string_view name);

// "quorven_exec.sh" or "quorven_exec_<n>.sh": a command's script (POSIX).
bool isScript(std::string_view name);

}  // namespace platform
