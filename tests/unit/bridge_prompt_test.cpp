// The model key of the studio's first line, and which upstream model it names.
#include <gtest/gtest.h>

#include <map>

#include "bridge/bridge_settings.hpp"
#include "bridge/prompt_exchange.hpp"
#include "bridge/prompt_stream.hpp"
#include "bridge/prompt_text.hpp"

// The header counts only at the very start of the prompt; otherwise the key is empty and the
// prompt passes through untouched, as with the case that opens on a line feed. The key comes out
// trimmed and in lower case, and the line's ending goes with the header: " GPT \r\n" before "rest"
// gives "gpt" and "rest", with no stray carriage return.
TEST(BridgePrompt, FirstLineGivesTheKeyAndTheRestIsTheMessage) {
    struct Case {
        std::string prompt, key, message;
    };
    // A header without a key is still taken off, so its message is "rest" alone. A header with no
    // line feed after it leaves an empty message.
    const Case cases[] = {
        {"[QUORVEN Vantrel] Model: claude\nYou are...\nUser: hi", "claude", "You are...\nUser: hi"},
        {"[QUORVEN Vantrel] Model: GPT \r\nrest", "gpt", "rest"},
        {"[QUORVEN Vantrel] Model: gemini", "gemini", ""},
        {"[QUORVEN Vantrel] Model: \nrest", "", "rest"},
        // Only the first line counts: a "Model:" further down is the user's text.
        {"plain question\nModel: gpt", "", "plain question\nModel: gpt"},
        {"", "", ""},
        {"\n[QUORVEN Vantrel] Model: gpt", "", "\n[QUORVEN Vantrel] Model: gpt"},
    };
    for (const auto& c : cases) {
        const PromptParts parts = splitPrompt(c.prompt);
        EXPECT_EQ(parts.modelKey, c.key) << c.prompt;
        EXPECT_EQ(parts.message, c.message) << c.prompt;
    }
}

// A known key with no model of its own and an unknown key end alike, at the first member of
// ModelChoice. Here the gemini entry is empty, so "gemini" gives "default-model" just as "llama"
// does.
TEST(BridgePrompt, KeysMapToTheirOwnModelElseTheDefault) {
    const ModelChoice models{"default-model", "claude-model", "", "gpt-model"};
    const std::pair<std::string, std::string> cases[] = {
        {"claude", "claude-model"}, {"gemini", "default-model"}, {"gpt", "gpt-model"},
        {"", "default-model"},      {"llama", "default-model"},
    };
    for (const auto& [key, model] : cases) EXPECT_EQ(modelForKey(models, key), model) << key;
    // With no default either, the answer is an empty name, not an error.
    EXPECT_EQ(modelForKey(ModelChoice{}, "claude"), "");
}

// Three numbers here are unusable, yet two problems are expected: "12x" and "-3" are reported,
// while the empty one counts as unset. All three fall back to their defaults (4096, 900 and 300).
// The fraction 0.5 is accepted, and the blanks around the URL are trimmed.
TEST(BridgeSettings, EnvironmentNamesAndBadValues) {
    const std::map<std::string, std::string> environment = {
        {"VANTREL_LLM_URL", " http://127.0.0.1:8081 "},
        {"VANTREL_LLM_KEY", "secret"},
        {"VANTREL_LLM_MODEL", "m"},
        {"VANTREL_LLM_MODEL_GEMINI", "g"},
        {"VANTREL_LLM_MAX_TOKENS", "12x"},
        {"VANTREL_LLM_GAP_TIMEOUT_S", "0.5"},
        {"VANTREL_LLM_TOTAL_TIMEOUT_S", "-3"},
        {"VANTREL_LLM_FIRST_TOKEN_TIMEOUT_S", ""},
    };
    // The lookup is passed in, so the test needs no change to the process environment. It returns
    // nullopt for a missing name, which keeps that apart from a name set to an empty string.
    const BridgeSettings settings = bridgeSettings([&](const char* name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
    });
    EXPECT_EQ(settings.upstream, "http://127.0.0.1:8081");
    EXPECT_TRUE(settings.upstreamChosen);
    EXPECT_EQ(settings.key, "secret");
    EXPECT_EQ(settings.models.fallback, "m");
    EXPECT_EQ(settings.models.gemini, "g");
    EXPECT_EQ(settings.maxTokens, 4096);
    EXPECT_EQ(settings.limits.gap.count(), 0.5);
    EXPECT_EQ(settings.limits.total.count(), 900);
    EXPECT_EQ(settings.limits.firstToken.count(), 300);
    EXPECT_EQ(settings.allowedOrigin, "http://localhost:8080");
    ASSERT_EQ(settings.problems.size(), 2u);
    // A report about bad settings must not repeat the key's value.
    for (const auto& problem : settings.problems) EXPECT_EQ(problem.find("secret"), std::string::npos);

    // With nothing set, upstream still has a value, so upstreamChosen is what tells a default from
    // a configured one.
    const BridgeSettings defaults = bridgeSettings([](const char*) { return std::nullopt; });
    EXPECT_EQ(defaults.upstream, "http://127.0.0.1:11434");
    EXPECT_FALSE(defaults.upstreamChosen);
}

// The studio's origin has two names; the VANTREL_ one wins when both are set, and an
// empty one counts as unset.
TEST(BridgeSettings, AllowedOriginByEitherName) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string origin;
    };
    // A value of blanks alone is trimmed to nothing first, so in the last case the QUORVEN_ name
    // supplies the origin.
    const Case cases[] = {
        {{{"QUORVEN_ALLOWED_ORIGIN", "http://old:1"}}, "http://old:1"},
        {{{"VANTREL_ALLOWED_ORIGIN", "http://new:1"}}, "http://new:1"},
        {{{"VANTREL_ALLOWED_ORIGIN", "http://new:1"}, {"QUORVEN_ALLOWED_ORIGIN", "http://old:1"}}, "http://new:1"},
        {{{"VANTREL_ALLOWED_ORIGIN", " "}, {"QUORVEN_ALLOWED_ORIGIN", "http://old:1"}}, "http://old:1"},
    };
    for (const auto& one : cases) {
        const BridgeSettings settings = bridgeSettings([&](const char* name) -> std::optional<std::string> {
            auto found = one.environment.find(name);
            if (found == one.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(settings.allowedOrigin, one.origin);
    }
}

TEST(BridgePrompt, ChosenModelNamesAndTheStreamAsked) {
    for (const char* name : {"llama3.2:3b", "qwen2.5-coder:7b-instruct-q4_K_M", "org/model@v1+x", "gpt-4o"})
        EXPECT_TRUE(saneModelName(name)) << name;
    // Length is limited too: 201 plain letters are refused. The last name is one accented letter
    // in UTF-8, refused because its bytes are outside ASCII.
    for (std::string name : {std::string(), std::string(201, 'a'), std::string("a b"), std::string("a\"b"),
                             std::string("a\nb"), std::string("x;rm"), std::string("\xc3\xa9")})
        EXPECT_FALSE(saneModelName(name)) << name;
    EXPECT_TRUE(wantsEventStream("text/event-stream"));
    EXPECT_TRUE(wantsEventStream("text/event-stream, application/json"));
    EXPECT_FALSE(wantsEventStream("application/json"));
    EXPECT_FALSE(wantsEventStream(""));
}
