#include "exec/script_slots.hpp"

ScriptSlots::Claim ScriptSlots::claim(const std::string& folder) {
    std::lock_guard lock(mutex_);
    int slot = 1;
    while (taken_.contains({folder, slot})) ++slot;
    taken_.emplace(folder, slot);
    return Claim(*this, folder, slot);
}

void ScriptSlots::release(const std::string& folder, int slot) {
    std::lock_guard lock(mutex_);
    taken_.erase({folder, slot});
}
