/*
 * Puts failures into a status and a sentence for the user. exchangeError covers a failed exchange
 * with the model server, upstreamStatusError an answer with an error status, and errorBody wraps a
 * message in JSON. None of these blots out the key; that is left to withoutSecret, which the
 * caller has to apply separately.
 */
#include "bridge/error_mapping.hpp"

#include <cmath>

#include "http/json_writer.hpp"

namespace {

// 10 gives "10 s"; 2.5 is printed as "2.500000" and stripped to "2.5 s". Whole values return
// early, since stripping "10.000000" would leave "10.".
std::string seconds(Seconds span) {
    const double value = span.count();
    if (value == std::floor(value)) return std::to_string(static_cast<long long>(value)) + " s";
    std::string text = std::to_string(value);
    while (text.back() == '0') text.pop_back();
    return text + " s";
}

}  // namespace

std::string noModelServerMessage(const std::string& upstream) {
    return "no model server at " + upstream + "; start one or set VANTREL_LLM_URL";
}

BridgeError exchangeError(const ExchangeOutcome& outcome, const std::string& upstream, const TimeLimits& limits) {
    switch (outcome.failure) {
    // Only a refused connection gives 503 with the advice to start a server; a server that was
    // found but failed gives 502, or 504 when a time limit ran out.
    case ExchangeFailure::refused:
        return {503, noModelServerMessage(upstream)};
    case ExchangeFailure::unreachable:
        return {502, "cannot reach the model server at " + upstream + ": " + outcome.detail};
    case ExchangeFailure::tls:
        return {502, "secure connection to the model server at " + upstream + " failed: " + outcome.detail};
    case ExchangeFailure::unsupported:
        return {502, upstream + " needs HTTPS, but " + outcome.detail};
    case ExchangeFailure::broken:
        return {502, "the model server at " + upstream + " broke off: " + outcome.detail};
    case ExchangeFailure::timeout:
        switch (outcome.limit) {
        case TimeLimitKind::connect:
            return {504, "the model server at " + upstream + " did not accept a connection within " +
                             seconds(limits.connect) + " (VANTREL_LLM_CONNECT_TIMEOUT_S)"};
        case TimeLimitKind::firstToken:
            return {504, "the model sent no first token within " + seconds(limits.firstToken) +
                             " (VANTREL_LLM_FIRST_TOKEN_TIMEOUT_S)"};
        case TimeLimitKind::gap:
            return {504, "the model stopped sending for " + seconds(limits.gap) + " (VANTREL_LLM_GAP_TIMEOUT_S)"};
        case TimeLimitKind::total:
            return {504, "the model's answer took longer than " + seconds(limits.total) +
                             " (VANTREL_LLM_TOTAL_TIMEOUT_S)"};
        }
        // A limit outside these four ends in the general 502 below, as does a failure of none.
        break;
    case ExchangeFailure::clientGone:
        return {499, "the studio went away"};
    case ExchangeFailure::none:
        break;
    }
    return {502, "the model server at " + upstream + " failed"};
}

BridgeError upstreamStatusError(unsigned status, std::string_view message) {
    const std::string said = message.empty() ? std::string("no message") : std::string(message);
    // The request's own faults and the server's rate limit mean the same here as there.
    if (status == 400 || status == 404 || status == 429) return {status, said};
    // These become 502 because the bridge's key was refused, not the studio's request; a bare 401
    // would blur that.
    if (status == 401 || status == 403)
        return {502, "the model server refused the credentials (" + std::to_string(status) + "): " + said +
                         "; check VANTREL_LLM_KEY"};
    return {502, "the model server failed (" + std::to_string(status) + "): " + said};
}

std::string withoutSecret(std::string text, std::string_view key) {
    // An empty key matches at every position, so the loop below would insert stars without end.
    if (key.empty()) return text;
    // The search resumes after the three stars: with the key "abc", "x abc y" matches at 2,
    // becomes "x *** y" and is searched on from 5. A key of "*" would otherwise match its own
    // replacement forever.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) text.replace(at, key.size(), "***");
    return text;
}

std::string errorBody(std::string_view message) {
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("error");
    json.beginObject();
    json.key("message");
    json.string(message);
    json.endObject();
    json.endObject();
    json.endLine();
    return out;
}
