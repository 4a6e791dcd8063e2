#pragma once
#include <string>

#include "platform/random.hpp"
#include "server/root_cell.hpp"
#include "server/settings.hpp"

// What handlers are given besides the request: the settings, the root cell, the
// folder named at start-up (empty when the root is only a fallback) and the key in
// the addresses of the preview's project files (new on every run).
struct Context {
    const Settings& settings;
    RootCell& root;
    std::string startFolder;
    std::string previewKey = platform::randomHex(16);
};
