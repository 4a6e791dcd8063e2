#pragma once
// The bridge's settings, all from the environment (the README lists them).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/prompt_text.hpp"

inline constexpr int bridgePort = 3001;
// Where a local Ollama listens when no model server address is set.
inline constexpr const char* ollamaAddress = "http://127.0.0.1:11434";

using Seconds = std::chrono::duration<double>;

struct TimeLimits {
    Seconds connect{10};
    // Generous: a local server loads the model before its first token.
    Seconds firstToken{300};
    Seconds gap{60};
    Seconds total{900};
};

// How the assistant's tools are offered: as the server's own function tools, as the
// studio's text protocol, or found out per model (native first).
enum class ToolMode { automatic, native, text };

struct BridgeSettings {
    std::string upstream = ollamaAddress;
    bool upstreamChosen = false;  // VANTREL_LLM_URL was set
    std::string key;              // never written anywhere but the upstream's Authorization
    ModelChoice models;
    long maxTokens = 4096;
    ToolMode tools = ToolMode::automatic;
    long contextWindow = 0;  // VANTREL_LLM_CONTEXT: the window where the server does not say it
    TimeLimits limits;
    std::string allowedOrigin = "http://localhost:8080";
    // Settings that were set but could not be used, for the console.
    std::vector<std::string> problems;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

BridgeSettings bridgeSettings(const EnvironmentLookup& lookup);
