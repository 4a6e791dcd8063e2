#include "exec/command_script.hpp"

#include "platform/leftovers.hpp"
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
        // A killed agent's script of that name is removed, and the name taken after all.
        if (made.nameTaken && platform::removeIfLeftover(root, name)) made = platform::createNewFile(path, script);
        if (made.nameTaken) {
            failure_ = *made.failure;
            continue;
        }
        // Any other failure is the answer (a full disk, say), except for a root that is
        // gone: the interpreter's start then names the folder, as it always has.
        if (!made.created && platform::isFolder(root)) {
            failure_ = *made.failure;
            return;
        }
        name_ = std::move(name);
        path_ = std::move(path);
        if (made.created) {
            created_ = made.identity;
            inUse_ = std::make_unique<platform::InUseMark>(path_);
        }
        return;
    }
}

CommandScript::~CommandScript() {
    if (created_) platform::removeCreatedFile(path_, *created_);
}
