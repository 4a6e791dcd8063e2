#pragma once
// Files the agent makes for a moment and removes again (a save's temporary file
// ".<name>.vantrel-<hex>.tmp", a command's script "quorven_exec*.sh") stay behind
// when the agent is killed. They are removed when an agent next meets them, whatever
// their age, and only when they are provably a dead agent's: named so, made by this
// account, not in use by a live process (each is marked in use from before it holds
// anything until it is gone), and for a script, starting with the scripts' own first
// line (platform::scriptPrologue).
#include <cstdint>
#include <string>

namespace platform {

// Removes the leftovers found directly in folder.
void removeLeftovers(const std::string& folder);

// The same, once per folder for the life of the process (a save pays for the
// folder's listing only the first time).
void removeLeftoversOnce(const std::string& folder);

// Removes folder/name when it is such a leftover; true when it was removed.
bool removeIfLeftover(const std::string& folder, const std::string& name);

// True when folder/name is a command script an agent made (its name and first line),
// live or left behind: the tree never shows one.
bool isAgentScript(const std::string& folder, const std::string& name);

// Marks a file as in use for as long as this lives, with a lock the system drops
// however the process ends.
class InUseMark {
public:
    explicit InUseMark(const std::string& path);
    // A descriptor (POSIX) already holding the mark, kept until this ends.
    struct Held {
        std::intptr_t handle;
    };
    explicit InUseMark(Held held) : handle_(held.handle) {}
    ~InUseMark();
    InUseMark(const InUseMark&) = delete;
    InUseMark& operator=(const InUseMark&) = delete;

private:
    std::intptr_t handle_ = -1;
};

}  // namespace platform
