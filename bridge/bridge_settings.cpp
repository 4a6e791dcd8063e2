#include "bridge/bridge_settings.hpp"

#include <charconv>
#include <cmath>

namespace {

// Trims the ends only: " 5 \n" gives "5", and a value of nothing but whitespace gives nullopt.
std::optional<std::string> nonEmpty(const EnvironmentLookup& lookup, const char* name) {
    auto value = lookup(name);
    if (!value) return std::nullopt;
    auto first = value->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    auto last = value->find_last_not_of(" \t\r\n");
    return value->substr(first, last - first + 1);
}

void readSeconds(const EnvironmentLookup& lookup, const char* name, Seconds& target, BridgeSettings& settings) {
    auto text = nonEmpty(lookup, name);
    if (!text) return;
    double value = 0;
    auto [end, failed] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number: "2.5" passes, while "30s" fails because parsing ends at the
    // s. from_chars also reads "inf" and "nan", hence the isfinite test.
    if (failed != std::errc() || end != text->data() + text->size() || !std::isfinite(value) || value <= 0) {
        settings.problems.push_back(std::string(name) + " is not a positive number of seconds; kept " +
                                    std::to_string(target.count()));
        return;
    }
    target = Seconds(value);
}

}  // namespace

BridgeSettings bridgeSettings(const EnvironmentLookup& lookup) {
    BridgeSettings settings;
    if (auto url = nonEmpty(lookup, "VANTREL_LLM_URL")) {
        settings.upstream = *url;
        settings.upstreamChosen = true;
    }
    if (auto key = nonEmpty(lookup, "VANTREL_LLM_KEY")) settings.key = *key;
    settings.models.fallback = nonEmpty(lookup, "VANTREL_LLM_MODEL").value_or("");
    settings.models.claude = nonEmpty(lookup, "VANTREL_LLM_MODEL_CLAUDE").value_or("");
    settings.models.gemini = nonEmpty(lookup, "VANTREL_LLM_MODEL_GEMINI").value_or("");
    settings.models.gpt = nonEmpty(lookup, "VANTREL_LLM_MODEL_GPT").value_or("");
    if (auto tokens = nonEmpty(lookup, "VANTREL_LLM_MAX_TOKENS")) {
        long value = 0;
        auto [end, failed] = std::from_chars(tokens->data(), tokens->data() + tokens->size(), value);
        if (failed != std::errc() || end != tokens->data() + tokens->size() || value <= 0)
            settings.problems.push_back("VANTREL_LLM_MAX_TOKENS is not a positive whole number; kept " +
                                        std::to_string(settings.maxTokens));
        else
            settings.maxTokens = value;
    }
    if (auto tools = nonEmpty(lookup, "VANTREL_LLM_TOOLS")) {
        if (*tools == "native") settings.tools = ToolMode::native;
        else if (*tools == "text") settings.tools = ToolMode::text;
        else if (*tools != "auto")
            settings.problems.push_back("VANTREL_LLM_TOOLS is none of auto, native, text; kept auto");
    }
    if (auto window = nonEmpty(lookup, "VANTREL_LLM_CONTEXT")) {
        long value = 0;
        auto [end, failed] = std::from_chars(window->data(), window->data() + window->size(), value);
        if (failed != std::errc() || end != window->data() + window->size() || value <= 0)
            settings.problems.push_back("VANTREL_LLM_CONTEXT is not a positive whole number of tokens; ignored");
        else
            settings.contextWindow = value;
    }
    readSeconds(lookup, "VANTREL_LLM_CONNECT_TIMEOUT_S", settings.limits.connect, settings);
    readSeconds(lookup, "VANTREL_LLM_FIRST_TOKEN_TIMEOUT_S", settings.limits.firstToken, settings);
    readSeconds(lookup, "VANTREL_LLM_GAP_TIMEOUT_S", settings.limits.gap, settings);
    readSeconds(lookup, "VANTREL_LLM_TOTAL_TIMEOUT_S", settings.limits.total, settings);
    // The agent's setting, by either of its names (the VANTREL_ one wins).
    auto origin = nonEmpty(lookup, "VANTREL_ALLOWED_ORIGIN");
    if (!origin) origin = nonEmpty(lookup, "QUORVEN_ALLOWED_ORIGIN");
    if (origin) settings.allowedOrigin = *origin;
    return settings;
}
