#pragma once
// The studio names the model only inside the prompt: its first line ends in
// "Model: <key>". The rest of the prompt goes to the model as it is.
#include <string>
#include <string_view>

struct PromptParts {
    std::string modelKey;     // lower case; empty when the first line names none
    std::string_view message; // what the model is sent
};

PromptParts splitPrompt(std::string_view prompt);

struct ModelChoice {
    std::string fallback;  // for every key without a model of its own
    std::string claude;
    std::string gemini;
    std::string gpt;
};

// The upstream model for a key; empty when nothing is set for it.
std::string modelForKey(const ModelChoice& models, std::string_view key);
