#include "platform/pseudo_terminal.hpp"

namespace platform {

// The pseudo-console is not wired up in this build: the panel says so.
std::unique_ptr<PseudoTerminal> startPseudoTerminal(const std::string&, int, int, std::string& failure) {
    failure = "terminals are not available on Windows in this build";
    return nullptr;
}

}  // namespace platform
