#pragma once
// How the studio tells the user's bridge from a stranger on its port, and how the
// bridge tells the user's studio from other callers. The agent holds the key and
// gives the studio a random challenge with two things made from it:
//   the answer: what only a bridge with the key can say to the challenge;
//   the ticket: what the bridge takes as proof that the prompt comes from the user's
//               studio (the challenge, its time of issue, and a signature over both).
// The two are signed under different labels, so neither stands in for the other.
#include <cstdint>
#include <string>
#include <string_view>

// How long a ticket is taken after the agent issued it.
inline constexpr std::int64_t ticketLifetimeSeconds = 300;

// 32 to 128 lower-case hex digits.
bool challengeWellFormed(std::string_view challenge);

// What the bridge answers to a challenge, as hex.
std::string bridgeAnswer(std::string_view key, std::string_view challenge);

// "<challenge>.<issued, seconds since 1970>.<signature hex>"
std::string studioTicket(std::string_view key, std::string_view challenge, std::int64_t issuedAt);

// A ticket made with this key, issued within its lifetime before `now` (and not
// later than a minute after it). Signatures are compared in constant time.
bool ticketValid(std::string_view key, std::string_view ticket, std::int64_t now);

// Seconds since 1970 by the system clock, which the agent and the bridge share.
std::int64_t secondsNow();

// Equal texts, compared so that the time taken tells nothing but the length.
bool sameSecretText(std::string_view given, std::string_view expected);
