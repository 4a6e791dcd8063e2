#pragma once
// Each model's context window, in tokens, as the model server says it: vLLM in its
// model list (max_model_len), llama.cpp's server in /props (n_ctx), LM Studio in
// /api/v0/models (loaded_context_length), Ollama in /api/show (num_ctx) or /api/ps
// (context_length). Learned in the background, each way asked once per model, so
// that no prompt waits for it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/upstream_choice.hpp"

class ModelWindows {
public:
    explicit ModelWindows(UpstreamChoice& choice) : choice_(choice) {}

    // The server listed these models with this body (its /v1/models reply).
    void learn(const std::vector<std::string>& models, std::string_view listBody);
    std::optional<std::int64_t> window(const std::string& model);
    std::map<std::string, std::int64_t> known();

private:
    void set(const std::string& model, std::int64_t tokens, const char* source);
    std::optional<std::string> ask(const UpstreamTarget& upstream, bool post, const std::string& target,
                                   const std::string& body);

    UpstreamChoice& choice_;
    std::uint64_t generation_ = 0;  // of the choice the windows were learnt from
    std::mutex mutex_;
    std::map<std::string, std::int64_t> windows_;
    std::set<std::string> asked_;  // "props", "lmstudio", "show:<model>"
};

// The windows a /v1/models body names (vLLM's max_model_len), by model id.
std::map<std::string, std::int64_t> listedWindows(std::string_view body);
