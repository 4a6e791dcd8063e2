/*
 * Checks the two signed messages of pairing, the ticket and the answer, against fixed keys,
 * challenges and times. The HMAC beneath them is first compared with a known digest. Times are
 * passed in as plain numbers, so expiry is tested without waiting or reading a clock.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pairing/pairing_proof.hpp"
#include "platform/hmac.hpp"

namespace {

// Parentheses matter: braces would give a string of two characters instead of 32 equal bytes.
const std::string key(32, '\x2a');
const std::string challenge(64, 'c');
constexpr std::int64_t issued = 1'700'000'000;

std::string hex(const platform::Sha256Digest& digest) {
    std::string text;
    // Two digits and the closing zero that snprintf writes.
    char byte[3];
    for (unsigned char b : digest) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

}  // namespace

// A published test vector: the studio's helpers and the other platform compute the same.
TEST(Pairing, HmacSha256MatchesTheKnownAnswer) {
    EXPECT_EQ(hex(platform::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Pairing, TicketsAreTakenOnlyFreshAndFromTheSameKey) {
    const std::string ticket = studioTicket(key, challenge, issued);
    EXPECT_TRUE(ticketValid(key, ticket, issued));
    // The last second of the lifetime still counts; one second more does not. In the other
    // direction, a ticket may be up to 60 seconds ahead of the checker's clock.
    EXPECT_TRUE(ticketValid(key, ticket, issued + ticketLifetimeSeconds));
    EXPECT_FALSE(ticketValid(key, ticket, issued + ticketLifetimeSeconds + 1)) << "expired";
    EXPECT_TRUE(ticketValid(key, ticket, issued - 60)) << "clocks a little apart";
    EXPECT_FALSE(ticketValid(key, ticket, issued - 61)) << "issued in the future";
    EXPECT_FALSE(ticketValid(std::string(32, '\x2b'), ticket, issued)) << "another key";

    // A ticket is this text, a dot and the signature. The cases below vary one part at a time; the
    // +1700000000 row has the same number but not the same text, and is refused.
    const std::string signedPart = challenge + "." + std::to_string(issued);
    const std::string cases[] = {
        "",
        challenge,
        signedPart,
        signedPart + ".",
        // The bridge's answer to the same challenge is no ticket.
        signedPart + "." + bridgeAnswer(key, signedPart),
        // A later issue time under the old signature.
        challenge + "." + std::to_string(issued + 1) + ticket.substr(ticket.rfind('.')),
        // The signature cut short, or one digit changed.
        ticket.substr(0, ticket.size() - 1),
        ticket.substr(0, ticket.size() - 1) + (ticket.back() == '0' ? "1" : "0"),
        // A challenge that is not one.
        studioTicket(key, "short", issued),
        studioTicket(key, std::string(64, 'C'), issued),
        studioTicket(key, challenge + ".1", issued),
        challenge + ".+1700000000" + ticket.substr(ticket.rfind('.')),
    };
    for (const auto& forged : cases) EXPECT_FALSE(ticketValid(key, forged, issued)) << forged;
}

TEST(Pairing, TheAnswerDependsOnKeyAndChallenge) {
    const std::string answer = bridgeAnswer(key, challenge);
    EXPECT_EQ(answer.size(), 64u);
    EXPECT_NE(answer, bridgeAnswer(std::string(32, '\x2b'), challenge));
    EXPECT_NE(answer, bridgeAnswer(key, std::string(64, 'd')));
    EXPECT_TRUE(challengeWellFormed(std::string(32, 'a')));
    EXPECT_TRUE(challengeWellFormed(std::string(128, '9')));
    // Lengths from 32 to 128 pass. The last row has a good length, 64, so its g, which is no hex
    // digit, is what fails it.
    EXPECT_FALSE(challengeWellFormed(std::string(31, 'a')));
    EXPECT_FALSE(challengeWellFormed(std::string(129, 'a')));
    EXPECT_FALSE(challengeWellFormed(std::string(63, 'a') + "g"));
}
