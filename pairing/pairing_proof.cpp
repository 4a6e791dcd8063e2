/*
 * Makes and checks keyed signatures written as hex. bridgeAnswer and studioTicket both go through
 * signature(), which puts a label before the text; ticketValid takes a ticket apart, checks its
 * form and age, then signs the same part again and compares. No state is kept: the verdict depends
 * on the key, the ticket and the `now` passed in.
 */
#include "pairing/pairing_proof.hpp"

#include <charconv>
#include <chrono>

#include "platform/hmac.hpp"

namespace {

std::string hex(const platform::Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::string signature(std::string_view key, std::string_view label, std::string_view text) {
    std::string message(label);
    message += ':';
    message += text;
    return hex(platform::hmacSha256(key, message));
}

}  // namespace

bool challengeWellFormed(std::string_view challenge) {
    if (challenge.size() < 32 || challenge.size() > 128) return false;
    for (char c : challenge)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string bridgeAnswer(std::string_view key, std::string_view challenge) {
    return signature(key, "bridge", challenge);
}

std::string studioTicket(std::string_view key, std::string_view challenge, std::int64_t issuedAt) {
    const std::string signedPart = std::string(challenge) + "." + std::to_string(issuedAt);
    return signedPart + "." + signature(key, "studio", signedPart);
}

bool ticketValid(std::string_view key, std::string_view ticket, std::int64_t now) {
    // The signature follows the last dot and the challenge ends at the first, so the time is what
    // lies between.
    const auto last = ticket.rfind('.');
    if (last == std::string_view::npos) return false;
    const std::string_view signedPart = ticket.substr(0, last);
    const auto first = signedPart.find('.');
    if (first == std::string_view::npos || !challengeWellFormed(signedPart.substr(0, first))) return false;
    const std::string_view issuedText = signedPart.substr(first + 1);
    std::int64_t issued = 0;
    auto [end, failed] = std::from_chars(issuedText.data(), issuedText.data() + issuedText.size(), issued);
    // from_chars stops at the first character that is no digit, so "1000x" is refused by `end` and
    // an empty time by `failed`.
    if (failed != std::errc() || end != issuedText.data() + issuedText.size()) return false;
    // With `now` at 1000, issue times from 700 to 1060 pass.
    if (issued > now + 60 || now - issued > ticketLifetimeSeconds) return false;
    return sameSecretText(ticket.substr(last + 1), signature(key, "studio", signedPart));
}

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool sameSecretText(std::string_view given, std::string_view expected) {
    // Differences are gathered to the end instead of returning at the first. Unequal lengths count
    // as one from the start, and the wrapped index keeps a longer `given` inside `expected`.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ (expected.empty() ? 0 : expected[i % expected.size()]));
    // An empty expected text matches nothing, not even another empty one.
    return difference == 0 && !expected.empty();
}
