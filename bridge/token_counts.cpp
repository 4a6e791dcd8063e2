#include "bridge/token_counts.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "bridge/chat_reply.hpp"
#include "bridge/error_mapping.hpp"
#include "bridge/upstream_client.hpp"
#include "http/limits.hpp"

namespace {


}  // namespace

std::optional<std::string> decodeBody(std::string_view body, TokenCountRequest& record) {
    const std::uint64_t most = limits().tokenCountBytesMax;
    const std::string tooLarge = "the texts to count are larger than " + bytesShown(most);
    if (body.size() > most + 4096) return tooLarge;
    boost::system::error_code failed;
    auto value = boost::json::parse(body, failed);
    const auto* texts = !failed && value.is_object() ? value.get_object().if_contains("texts") : nullptr;
    if (!texts || !texts->is_array()) return "\"texts\" must be a list of texts";
    if (texts->get_array().size() > limits().tokenCountTextsMax)
        return "at most " + std::to_string(limits().tokenCountTextsMax.value) + " texts are counted at once";
    std::size_t total = 0;
    for (const auto& text : texts->get_array()) {
        if (!text.is_string()) return "\"texts\" must be a list of texts";
        total += text.get_string().size();
        if (total > most) return tooLarge;
        record.texts.emplace_back(text.get_string());
    }
    return std::nullopt;
}

std::optional<std::int64_t> tokenCountOf(std::string_view body) {
    boost::system::error_code failed;
    auto value = boost::json::parse(body, failed);
    if (failed || !value.is_object()) return std::nullopt;
    const auto& fields = value.get_object();
    if (const auto* tokens = fields.if_contains("tokens"); tokens && tokens->is_array())
        return static_cast<std::int64_t>(tokens->get_array().size());
    if (const auto* count = fields.if_contains("count"); count && count->is_int64() && count->get_int64() >= 0)
        return count->get_int64();
    return std::nullopt;
}

TokenCounts TokenCounter::count(const std::vector<std::string>& texts) {
    const UpstreamTarget upstream = choice_.current();
    if (!upstream.address) return {std::nullopt, upstream.problem};
    {
        std::lock_guard lock(mutex_);
        if (noneFor_ == upstream.generation) return {std::nullopt, noneNote_};
    }
    // The server's own routes sit beside /v1, not under it.
    std::string root = upstream.address->basePath;
    if (root.size() >= 3 && root.compare(root.size() - 3, 3, "/v1") == 0) root.resize(root.size() - 3);
    const TimeLimits limits{Seconds(2), Seconds(5), Seconds(5), Seconds(10)};
    std::vector<std::int64_t> counts;
    for (const auto& text : texts) {
        OutgoingRequest request{true, root + "/tokenize", boost::json::serialize(boost::json::object{{"content", text}}),
                                upstream.key};
        CollectedBody reply;
        const auto outcome = exchangeWithUpstream(*upstream.address, request, limits, reply, {});
        if (outcome.failure != ExchangeFailure::none)
            return {std::nullopt, withoutSecret(exchangeError(outcome, upstream.address->text, limits).message, upstream.key)};
        const auto tokens = reply.status == 200 ? tokenCountOf(reply.body) : std::nullopt;
        const bool noRoute = reply.status == 200 || reply.status == 404 || reply.status == 405 || reply.status == 501;
        if (!tokens && !noRoute)
            return {std::nullopt, withoutSecret("the model server's tokenizer answered " + std::to_string(reply.status) +
                                                    ": " + upstreamErrorMessage(reply.body),
                                                upstream.key)};
        if (!tokens) {
            // 404 and the like: no tokenizer route; remembered for this server.
            std::lock_guard lock(mutex_);
            noneFor_ = upstream.generation;
            noneNote_ = "the model server at " + upstream.address->text +
                        " offers no tokenizer (llama.cpp's server has POST /tokenize; Ollama, vLLM's OpenAI routes and "
                        "LM Studio none here); the studio estimates";
            return {std::nullopt, noneNote_};
        }
        counts.push_back(*tokens);
    }
    return {std::move(counts), ""};
}
