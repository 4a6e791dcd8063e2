#pragma once
// What the bridge asks of its callers and tells them about itself: it answers a
// challenge with the proof that it holds the user's key, and takes a prompt only with
// a ticket the user's agent issued under that key (see pairing/pairing_proof.hpp).
#include <optional>
#include <string>
#include <string_view>

// The challenge comes in the query of /health (`?challenge=<hex>`), so that the probe
// stays a plain GET with no preflight to wait for; the ticket comes in a header.
inline constexpr std::string_view challengeParameter = "challenge";
inline constexpr const char* ticketHeader = "X-Vantrel-Ticket";

// The challenge of a request target's query; empty when there is none.
std::string_view challengeOfTarget(std::string_view target);

struct PairingRefusal {
    unsigned status;
    std::string message;
};

// Nothing when `ticket` is one the user's agent issued and still valid; else why not.
std::optional<PairingRefusal> checkTicket(std::string_view ticket);

struct ChallengeAnswer {
    std::string answer;  // empty when `refusal` says why there is none
    std::optional<PairingRefusal> refusal;
};

// The bridge's answer to a challenge.
ChallengeAnswer answerChallenge(std::string_view challenge);
