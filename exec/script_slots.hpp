#pragma once
// Keeps concurrent runs in one folder from touching each other's script: the
// first run takes the plain script name, a run that starts while it is taken
// gets the next free numbered one.
#include <mutex>
#include <set>
#include <string>
#include <utility>

class ScriptSlots {
public:
    class Claim {
    public:
        Claim(ScriptSlots& owner, std::string key, int slot) : owner_(&owner), key_(std::move(key)), slot_(slot) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() { owner_->release(key_, slot_); }
        int slot() const { return slot_; }

    private:
        ScriptSlots* owner_;
        std::string key_;
        int slot_;
    };

    // Claims the lowest free slot (1, 2, ...) of a folder until the claim ends.
    Claim claim(const std::string& folder);

private:
    void release(const std::string& folder, int slot);

    std::mutex mutex_;
    std::set<std::pair<std::string, int>> taken_;
};
