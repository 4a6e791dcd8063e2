#pragma once
#include <atomic>
#include <string>

#include "context/root_cell.hpp"
#include "context/settings.hpp"

// What handlers are given besides the request: the settings, the root cell (with the
// preview's key), the folder named at start-up (empty when none was) and whether a
// quorven:// link named it, and how many times a program outside any page (a second
// ./run.sh FOLDER) has changed the root since, which the studio's pages follow.
struct Context {
    const Settings& settings;
    RootCell& root;
    std::string startFolder;
    bool startFolderFromLink = false;
    std::atomic<unsigned> rootChangesFromPrograms{0};
};
