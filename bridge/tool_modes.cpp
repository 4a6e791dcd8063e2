#include "bridge/tool_modes.hpp"

bool ToolModes::native(const std::string& model) {
    if (setting_ != ToolMode::automatic) return setting_ == ToolMode::native;
    std::lock_guard lock(mutex_);
    return !textOnly_.contains(model);
}

bool ToolModes::fallBack(const std::string& model) {
    if (setting_ == ToolMode::native) return false;
    std::lock_guard lock(mutex_);
    textOnly_.insert(model);
    return true;
}
