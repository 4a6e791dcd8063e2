/*
 * Takes the model key off the prompt's first line and maps it to a configured model name.
 */
#include "bridge/prompt_text.hpp"

#include <cctype>

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // Through unsigned char, because tolower is undefined for negative values, which bytes above
    // 127 may be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

PromptParts splitPrompt(std::string_view prompt) {
    const auto end = prompt.find('\n');
    std::string_view first = prompt.substr(0, end);
    static constexpr std::string_view marker = "Model:";
    // The last marker on the line counts: "Model: a Model: GPT " gives "gpt".
    const auto at = first.rfind(marker);
    // A prompt that does not start with the studio's line goes whole.
    if (at == std::string_view::npos) return {"", prompt};
    // A prompt of one line has nothing left, so its message is empty. The message is a view into
    // `prompt`.
    std::string_view rest = end == std::string_view::npos ? std::string_view() : prompt.substr(end + 1);
    return {lowered(trimmed(first.substr(at + marker.size()))), rest};
}

std::string modelForKey(const ModelChoice& models, std::string_view key) {
    const std::string* own = nullptr;
    if (key == "claude") own = &models.claude;
    else if (key == "gemini") own = &models.gemini;
    else if (key == "gpt") own = &models.gpt;
    // An unknown key, an empty key and a known key with no model set all get the fallback.
    return own && !own->empty() ? *own : models.fallback;
}
