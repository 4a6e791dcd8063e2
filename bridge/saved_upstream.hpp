#pragma once
// The model server the user chose in the studio's settings, and its key, kept in a
// file of the bridge's own that only the user can read, beside the pairing key (in
// the user's settings folder, or where VANTREL_BRIDGE_KEY_FILE puts that key).
#include <optional>
#include <string>

struct SavedUpstream {
    std::string url;
    std::string key;
};

// Where the choice is kept; nothing when no settings folder is known.
std::optional<std::string> savedUpstreamPath();

struct SavedUpstreamRead {
    std::optional<SavedUpstream> saved;  // nothing saved, or unusable (then `problem`)
    std::string problem;
};

SavedUpstreamRead readSavedUpstream(const std::optional<std::string>& path);

// Empty when kept; else why not.
std::string saveUpstream(const std::optional<std::string>& path, const SavedUpstream& choice);
