/*
 * Guards the bridge with the user's pairing key: one path checks the ticket of an incoming
 * request, the other answers a challenge with a proof. Both look at the caller's input before they
 * load the key, and both go through noKey when its secret is empty. So bad input gives 400 or 401,
 * and a missing key gives 503.
 */
#include "bridge/pairing_gate.hpp"

#include "pairing/pairing_key.hpp"
#include "pairing/pairing_proof.hpp"
#include "http/console.hpp"

namespace {

// The caller is told only that there is no key; the console says where and why.
PairingRefusal noKey(const PairingKey& key) {
    logLine(key.problem);
    return {503, "this bridge has no pairing key, so it cannot prove itself (its console says why)"};
}

}  // namespace

// The result is a view into `target`, with no percent-decoding, and lives only as long as the
// target's bytes do. The first match wins.
std::string_view challengeOfTarget(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The size test keeps the index in range and drops a bare "challenge"; "challenger=1"
        // fails on the '='. For "/health?a=1&challenge=ab" the second turn returns "ab".
        if (pair.size() > challengeParameter.size() && pair.starts_with(challengeParameter) &&
            pair[challengeParameter.size()] == '=')
            return pair.substr(challengeParameter.size() + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::optional<PairingRefusal> checkTicket(std::string_view ticket) {
    if (ticket.empty())
        return PairingRefusal{401, std::string("this bridge answers only its user's studio: the request has no ") +
                                       ticketHeader + " from the user's agent"};
    // Read at each use: the agent may have made the key after the bridge started.
    const PairingKey key = loadPairingKey();
    if (key.secret.empty()) return noKey(key);
    if (!ticketValid(key.secret, ticket, secondsNow()))
        return PairingRefusal{401, std::string("the request's ") + ticketHeader +
                                       " was not issued by this user's agent, or it has expired"};
    return std::nullopt;
}

ChallengeAnswer answerChallenge(std::string_view challenge) {
    if (!challengeWellFormed(challenge))
        return {"", PairingRefusal{400, "the challenge must be 32 to 128 lower-case hex digits"}};
    const PairingKey key = loadPairingKey();
    if (key.secret.empty()) return {"", noKey(key)};
    return {bridgeAnswer(key.secret, challenge), std::nullopt};
}
