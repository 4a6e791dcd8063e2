#include "exec/command_script.hpp"

#include <memory>
#include <optional>

#include "http/limits.hpp"
#include "platform/files.hpp"
#include "platform/leftovers.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"

namespace {

// The script a command runs from, in the project root. It is a new file made for this
// run alone: the plain name when nothing has it, else the next free numbered name, so
// that a user's own file or link of that name, or another run's script (also one made
// through a linked path to the same folder), is never written, run or removed.
class CommandScript {
public:
    CommandScript(const std::string& root, std::string_view command);
    CommandScript(const CommandScript&) = delete;
    CommandScript& operator=(const CommandScript&) = delete;
    // Removes the script, unless something else has taken its place since.
    ~CommandScript();

    // The bare name to hand the interpreter; empty when every name was taken.
    const std::string& name() const { return name_; }
    // Why no name could be had, when name() is empty.
    const std::string& failure() const { return failure_; }

private:
    std::string name_;
    std::string path_;
    std::string failure_;
    std::optional<platform::FileIdentity> created_;
    std::shared_ptr<platform::InUseMark> inUse_;
};

CommandScript::CommandScript(const std::string& root, std::string_view command) {
    std::string script(platform::scriptPrologue());
    script += command;
    for (int slot = 1; static_cast<std::uint64_t>(slot) <= limits().scriptSlots; ++slot) {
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
            inUse_ = made.inUse ? made.inUse : std::make_shared<platform::InUseMark>(path_);
        }
        return;
    }
}

CommandScript::~CommandScript() {
    if (created_) platform::removeCreatedFile(path_, *created_);
    inUse_.reset();  // only once it is gone: a sweep must never find it unmarked
}

}  // namespace

platform::ScriptRun runCommandScript(const std::string& root, std::string_view command,
                                     const std::function<bool()>& cancelled, const platform::OutputSink& sink,
                                     std::chrono::milliseconds limit) {
    // The script is the run's own, and is gone again when this returns.
    CommandScript script(root, command);
    if (script.name().empty()) return {{}, script.failure(), false};
    return platform::runScript(root, script.name(), cancelled, sink, limit);
}
