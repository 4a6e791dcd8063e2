#pragma once
// Per model, whether the assistant's tools go as the server's own function tools
// (native) or as the studio's text protocol: as the setting says, or found out
// (native until the server refuses them or the model answers them badly), and kept
// for the bridge's life.
#include <mutex>
#include <set>
#include <string>

#include "bridge/bridge_settings.hpp"

class ToolModes {
public:
    explicit ToolModes(ToolMode setting) : setting_(setting) {}

    bool native(const std::string& model);
    // The model is asked in text from now on; false when the setting forces native.
    bool fallBack(const std::string& model);

private:
    ToolMode setting_;
    std::mutex mutex_;
    std::set<std::string> textOnly_;
};
