#pragma once
#include <string>

#include "server/root_cell.hpp"
#include "server/settings.hpp"

// What handlers are given besides the request: the settings, the root cell (with the
// preview's key) and the folder named at start-up (empty when the root is only a fallback).
struct Context {
    const Settings& settings;
    RootCell& root;
    std::string startFolder;
};
