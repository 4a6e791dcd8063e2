#pragma once
// The script a command runs from, in the project root. It is a new file made for this
// run alone: the plain name when nothing has it, else the next free numbered name, so
// that a user's own file or link of that name, or another run's script (also one made
// through a linked path to the same folder), is never written, run or removed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/leftovers.hpp"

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
    std::unique_ptr<platform::InUseMark> inUse_;
};
