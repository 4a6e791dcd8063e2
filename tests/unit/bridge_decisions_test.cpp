// The bridge's decisions: who may call it, which addresses it takes for a model
// server, and what each failure becomes for the studio.
#include <gtest/gtest.h>

#include "bridge/error_mapping.hpp"
#include "bridge/prompt_exchange.hpp"
#include "http/request_rules.hpp"
#include "bridge/upstream_address.hpp"
#include "http/json_writer.hpp"

TEST(BridgeGate, HostNames) {
    const std::pair<std::vector<std::string_view>, bool> cases[] = {
        {{"localhost:3001"}, true},  {{"127.0.0.1:3001"}, true},       {{"[::1]:3001"}, true},
        {{"LocalHost:3001"}, true},  {{"localhost"}, false},           {{"localhost:8080"}, false},
        {{"attacker.example:3001"}, false}, {{"127.0.0.2:3001"}, false}, {{}, false},
        {{"localhost:3001", "localhost:3001"}, false},
    };
    // An empty list has no front to print, so its label is "none".
    for (const auto& [hosts, allowed] : cases)
        EXPECT_EQ(hostAllowed(hosts, 3001), allowed) << (hosts.empty() ? "none" : hosts.front());
}

// The first argument holds the Origin values and the second takes the values of Sec-Fetch-Site. A
// caller with neither passes, as programs other than browsers normally send neither.
TEST(BridgeGate, SendersAndPreflights) {
    const std::string studio = "http://localhost:8080";
    EXPECT_TRUE(studioOrNoPage({}, "", studio));
    EXPECT_TRUE(studioOrNoPage({studio}, "same-site", studio));
    // Origins are compared exactly, so a trailing slash or capital letters are enough for a
    // refusal.
    EXPECT_FALSE(studioOrNoPage({"http://localhost:8080/"}, "", studio));
    EXPECT_FALSE(studioOrNoPage({"HTTP://LOCALHOST:8080"}, "", studio));
    // A right origin does not make up for a second, wrong one.
    EXPECT_FALSE(studioOrNoPage({studio, "http://evil.example"}, "", studio));
    // With no origin to compare, "cross-site" alone is enough to refuse.
    EXPECT_FALSE(studioOrNoPage({}, "cross-site", studio));

    EXPECT_TRUE(preflightAllowed(studio, "POST", studio));
    EXPECT_TRUE(preflightAllowed(studio, "GET", studio));
    EXPECT_FALSE(preflightAllowed(studio, "DELETE", studio));
    // A preflight must name its origin, unlike the plain requests above, which may come without
    // one.
    EXPECT_FALSE(preflightAllowed("", "POST", studio));
    EXPECT_FALSE(preflightAllowed("http://evil.example", "POST", studio));
}

TEST(BridgeUpstream, Addresses) {
    struct Case {
        const char* text;
        bool ok;
        // Only read for addresses that are taken.
        bool tls = false;
        const char* host = "";
        // Taken from the scheme when the address names none: https gives "443".
        const char* port = "";
        // The path for "chat/completions". An address without a path gets "/v1", and a given path
        // is kept with its trailing slash merged, so "/openai/v1/" becomes
        // "/openai/v1/chat/completions".
        const char* chat = "";
        // Here an IPv6 host has its brackets again, and the scheme's default port is left out:
        // https on 443 gives just "api.example.com".
        const char* hostHeader = "";
        // Takes both a loopback host and the agent's port 8080: gpu-box.lan:8080 shares only the
        // port, and localhost:8081 only the host.
        bool agentItself = false;
    };
    // The refused rows each break one rule: a scheme other than http or https, no scheme,
    // credentials, a query, and text that is no URL.
    const Case cases[] = {
        {"http://127.0.0.1:11434", true, false, "127.0.0.1", "11434", "/v1/chat/completions", "127.0.0.1:11434", false},
        {"http://localhost:8081/", true, false, "localhost", "8081", "/v1/chat/completions", "localhost:8081", false},
        {"https://api.example.com/v1", true, true, "api.example.com", "443", "/v1/chat/completions", "api.example.com", false},
        {"https://api.example.com/openai/v1/", true, true, "api.example.com", "443", "/openai/v1/chat/completions", "api.example.com", false},
        {"http://[::1]:8000", true, false, "::1", "8000", "/v1/chat/completions", "[::1]:8000", false},
        {"http://localhost:8080", true, false, "localhost", "8080", "/v1/chat/completions", "localhost:8080", true},
        {"http://127.0.0.1:8080/v1", true, false, "127.0.0.1", "8080", "/v1/chat/completions", "127.0.0.1:8080", true},
        {"http://[::1]:8080", true, false, "::1", "8080", "/v1/chat/completions", "[::1]:8080", true},
        {"http://gpu-box.lan:8080", true, false, "gpu-box.lan", "8080", "/v1/chat/completions", "gpu-box.lan:8080", false},
        {"ftp://127.0.0.1", false},
        {"127.0.0.1:11434", false},
        {"http://u:p@127.0.0.1", false},
        {"http://127.0.0.1/?key=1", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto address = parseUpstreamAddress(c.text, error);
        // An assertion that stops the test, because address is dereferenced below for the rows
        // that pass.
        ASSERT_EQ(address.has_value(), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(error.find("u:p"), std::string::npos) << "the address's credentials are not echoed";
            continue;
        }
        EXPECT_EQ(address->tls, c.tls) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
        EXPECT_EQ(address->endpoint("chat/completions"), c.chat) << c.text;
        EXPECT_EQ(address->hostHeader(), c.hostHeader) << c.text;
        EXPECT_EQ(isAgentItself(*address), c.agentItself) << c.text;
    }
}

TEST(BridgeErrors, UpstreamStatuses) {
    // The columns are the model server's status, the one the studio gets, and a part of the
    // message. 400, 404 and 429 pass through unchanged; the others here, 413 included, become 502.
    const std::tuple<unsigned, unsigned, const char*> cases[] = {
        {400, 400, "too long"}, {404, 404, "too long"}, {429, 429, "too long"},
        {401, 502, "refused the credentials (401): too long; check VANTREL_LLM_KEY"},
        {403, 502, "refused the credentials (403)"},
        {500, 502, "failed (500): too long"}, {503, 502, "failed (503)"}, {413, 502, "failed (413)"},
    };
    for (const auto& [upstream, status, message] : cases) {
        const BridgeError error = upstreamStatusError(upstream, "too long");
        EXPECT_EQ(error.status, status) << upstream;
        EXPECT_NE(error.message.find(message), std::string::npos) << error.message;
    }
}

TEST(BridgeErrors, ExchangeFailures) {
    // The limits all differ, so a message that quotes the wrong one shows. The 0.5 also checks
    // that a fraction prints as "0.5 s" while whole numbers print without decimals, as in "10 s".
    const TimeLimits limits{Seconds(10), Seconds(300), Seconds(0.5), Seconds(900)};
    // The limit matters only for a timeout; for the other failures the default merely fills the
    // field.
    auto failing = [](ExchangeFailure failure, TimeLimitKind limit = TimeLimitKind::connect) {
        ExchangeOutcome outcome;
        outcome.failure = failure;
        outcome.limit = limit;
        outcome.detail = "detail";
        return outcome;
    };
    // A refused connection gives 503 and advice on starting a server, the four time limits give
    // 504, and the remaining failures give 502.
    const std::tuple<ExchangeOutcome, unsigned, const char*> cases[] = {
        {failing(ExchangeFailure::refused), 503, "no model server at http://h:1; start one or set VANTREL_LLM_URL"},
        {failing(ExchangeFailure::unreachable), 502, "cannot reach the model server at http://h:1: detail"},
        {failing(ExchangeFailure::tls), 502, "secure connection"},
        {failing(ExchangeFailure::broken), 502, "broke off: detail"},
        {failing(ExchangeFailure::timeout, TimeLimitKind::connect), 504, "within 10 s (VANTREL_LLM_CONNECT_TIMEOUT_S)"},
        {failing(ExchangeFailure::timeout, TimeLimitKind::firstToken), 504, "no first token within 300 s"},
        {failing(ExchangeFailure::timeout, TimeLimitKind::gap), 504, "stopped sending for 0.5 s"},
        {failing(ExchangeFailure::timeout, TimeLimitKind::total), 504, "longer than 900 s"},
    };
    for (const auto& [outcome, status, message] : cases) {
        const BridgeError error = exchangeError(outcome, "http://h:1", limits);
        EXPECT_EQ(error.status, status) << error.message;
        EXPECT_NE(error.message.find(message), std::string::npos) << error.message;
    }
}

TEST(BridgeErrors, KeysAreBlottedOut) {
    EXPECT_EQ(withoutSecret("bad key sk-1 (sk-1)", "sk-1"), "bad key *** (***)");
    EXPECT_EQ(withoutSecret("nothing", ""), "nothing");
    // Each of the four letters becomes its own "***", twelve stars in all, so neighbouring matches
    // are not merged.
    EXPECT_EQ(withoutSecret("aaaa", "a"), "************");
}

TEST(BridgeReply, CutPromptsAndCutReplies) {
    EXPECT_TRUE(promptLooksCut(40000, 2048));
    EXPECT_FALSE(promptLooksCut(40000, 9000));
    EXPECT_FALSE(promptLooksCut(3000, 10));  // too small to judge

    auto joined = [](const JsonPieces& pieces) {
        std::string out;
        for (const auto& piece : pieces) out += piece;
        return out;
    };
    ModelAnswer cut;
    cut.chat.text.append("partial");
    cut.chat.finishReason = "length";
    EXPECT_NE(joined(promptReplyBody(cut, 99)).find(R"("result":"partial\n\n[The reply was cut here: it reached the limit of 99 tokens)"),
              std::string::npos);
    ModelAnswer empty;
    empty.chat.finishReason = "length";
    EXPECT_NE(joined(promptReplyBody(empty, 5)).find(R"("result":"[The reply was cut here)"), std::string::npos);
    ModelAnswer whole;
    whole.chat.text.append("<b>");
    EXPECT_EQ(joined(promptReplyBody(whole, 99)), "{\"result\":\"\\u003cb\\u003e\",\"model\":\"\",\"finish_reason\":null,\"usage\":null}\n");
}

// An answer escaped delta by delta, across several pieces, reads as the whole text escaped at once.
TEST(BridgeReply, AnswerEscapedAsItComes) {
    // Mixes what the escaping treats differently: multi-byte letters, angle brackets, quotes, a
    // tab, a line break and U+2028.
    const std::string delta = "línea <1> \"dicha\"\t\u2028 y más\n";
    std::string whole;
    EscapedText text;
    // Escaping does not shorten this text, so a source three pieces long is enough to fill more
    // than two.
    while (whole.size() < 3 * EscapedText::pieceBytes) {
        text.append(delta);
        whole += delta;
    }
    EXPECT_GT(text.pieces().size(), 2u);
    std::string expected;
    appendJsonString(expected, whole);
    // appendJsonString writes the surrounding quotes, while EscapedText holds only what goes
    // between them.
    EXPECT_EQ("\"" + text.joined() + "\"", expected);
}
