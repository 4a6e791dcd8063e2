#pragma once
#include <string>

#include "server/root_cell.hpp"
#include "server/settings.hpp"

// What handlers are given besides the request: the settings, the root cell (with the
// preview's key), the folder named at start-up (empty when none was) and whether a
// quorven:// link named it.
struct Context {
    const Settings& settings;
    RootCell& root;
    std::string startFolder;
    bool startFolderFromLink = false;
};
