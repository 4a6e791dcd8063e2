#pragma once
// Token counts by the model server's own tokenizer, where it offers one (llama.cpp's
// server: POST /tokenize beside /v1); other servers have none here, and the studio
// then estimates. Whether the server has one is found out once per chosen server.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/upstream_choice.hpp"

// POST /api/v1/tokens {"texts":[…]}: up to 64 texts, 1 MiB in all.
struct TokenCountRequest {
    std::vector<std::string> texts;
};

std::optional<std::string> decodeBody(std::string_view body, TokenCountRequest& record);

struct TokenCounts {
    std::optional<std::vector<std::int64_t>> counts;  // nothing: the server has no tokenizer, or it failed
    std::string note;                                 // why not
};

class TokenCounter {
public:
    explicit TokenCounter(UpstreamChoice& choice) : choice_(choice) {}
    TokenCounts count(const std::vector<std::string>& texts);

private:
    UpstreamChoice& choice_;
    std::mutex mutex_;
    std::uint64_t noneFor_ = UINT64_MAX;  // the generation whose server has none
    std::string noneNote_;
};

// The number of tokens in a tokenizer's reply: {"tokens":[…]} (llama.cpp) or {"count"}.
std::optional<std::int64_t> tokenCountOf(std::string_view body);
