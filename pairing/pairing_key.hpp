#pragma once
// The key the user's own agent and bridge share, so that the studio can tell the
// user's bridge from any other program on its port. It lives in a file only the user
// can read; whichever program needs it first makes it, and both read it again at each
// use, so they may start in either order.
#include <optional>
#include <string>
#include <string_view>

// Names another file for the key (tests; a second set of programs).
inline constexpr const char* pairingKeySetting = "VANTREL_BRIDGE_KEY_FILE";

// The key file: the setting, else vantrel/bridge-key in the user's settings folder;
// nothing when neither is known.
std::optional<std::string> pairingKeyPath();

struct PairingKey {
    std::string secret;   // 32 bytes; empty when `problem` says why there is none
    std::string problem;
    bool created = false;  // this call made the file
};

// The key of the file at `path`, made first when there is none.
PairingKey loadPairingKey(const std::optional<std::string>& path);

// The key of the usual file.
inline PairingKey loadPairingKey() { return loadPairingKey(pairingKeyPath()); }
