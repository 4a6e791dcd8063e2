#include "exec/command_script.hpp"

#include "platform/path_rules.hpp"
#include "platform/process.hpp"

namespace {
// Far more than runs at once; a folder holding all of these names is not tried further.
constexpr int lastSlot = 1000;
}  // namespace

CommandScript::CommandScript(const std::string& root, std::string_view command) {
    std::string script(platform::scriptPrologue());
    script += command;
    for (int slot = 1; slot <= lastSlot; ++slot) {
        std::string name = platform::scriptFileName(slot);
        std::string path = joinPath(root, name);
        platform::NewFile made = platform::createNewFile(path, script);
        if (made.nameTaken) {
            failure_ = *made.failure;
            continue;
        }
        name_ = std::move(name);
        path_ = std::move(path);
        // Any other failure (a missing or read-only root) is not reported here: the
        // interpreter then finds no script of that name and says so.
        if (made.created) created_ = made.identity;
        return;
    }
}

CommandScript::~CommandScript() {
    if (created_) platform::removeCreatedFile(path_, *created_);
}
