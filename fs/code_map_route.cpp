#include <charconv>

#include "fs/code_map.hpp"
#include "fs/code_map_text.hpp"
#include "fs/handlers.hpp"
#include "http/json_writer.hpp"
#include "http/limits.hpp"
#include "http/request_rules.hpp"
#include "platform/files.hpp"
#include "http/query.hpp"

namespace {

constexpr std::size_t defaultTokens = 2000;
// Characters a token stands for, as the page measures it (3 until it knows better).
constexpr double defaultCharsPerToken = 3;

std::optional<std::size_t> wholeNumber(const std::optional<std::string>& text, std::size_t fallback) {
    if (!text) return fallback;
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

std::optional<double> charsPerToken(const std::optional<std::string>& text) {
    if (!text) return defaultCharsPerToken;
    double value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size() || !(value >= 1 && value <= 8)) return std::nullopt;
    return value;
}

}  // namespace

void handleCodeMap(const Request& request, Reply& reply, Context& context) {
    auto tokens = wholeNumber(firstQueryValue(request.query, "tokens"), defaultTokens);
    if (!tokens || *tokens > limits().codeMapTokensMax) {
        errorReply(reply, 400, "tokens: a whole number up to " + std::to_string(limits().codeMapTokensMax.value));
        return;
    }
    auto ratio = charsPerToken(firstQueryValue(request.query, "chars_per_token"));
    if (!ratio) {
        errorReply(reply, 400, "chars_per_token: a number from 1 to 8");
        return;
    }
    MapAsk ask;
    ask.budget = static_cast<std::size_t>(static_cast<double>(*tokens) * *ratio);
    bool tooMany = false;
    eachQueryValue(request.query, "near", [&](std::string path) {
        if (ask.near.size() == limits().codeMapNearMax || path.size() > limits().codeMapNearPathMax) {
            tooMany = true;
            return false;
        }
        ask.near.push_back(std::move(path));
        return true;
    });
    if (tooMany) {
        errorReply(reply, 400, "near: at most 32 paths of at most 4096 bytes");
        return;
    }
    const std::string root = context.root.copy();
    if (!platform::isFolder(root)) {
        errorReply(reply, 404, "the project folder is not there: " + root);
        return;
    }
    auto [map, reindexed] = codeMapOf(root)->refresh();
    MapText text = writeCodeMap(*map, ask);
    plainTextReply(reply, jsonObjectLine({{"complete", text.complete},
                                          {"files", map->files},
                                          {"files_shown", text.filesShown},
                                          {"folders", map->folders.size()},
                                          {"map", text.text},
                                          {"reindexed", reindexed},
                                          {"symbols", map->symbols}}));
}
