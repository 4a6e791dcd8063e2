#pragma once
#include "server/root_cell.hpp"
#include "server/settings.hpp"

// What handlers are given besides the request: the settings and the root cell.
struct Context {
    const Settings& settings;
    RootCell& root;
};
