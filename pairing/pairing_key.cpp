/*
 * Turns a file of hex text into the raw shared secret. pairingKeyPath picks the file,
 * loadPairingKey has the platform layer read or create it, and decodeKey checks the text in both
 * cases. Nothing is cached between calls, and a failure comes back as words in `problem` with
 * `secret` left empty.
 */
#include "pairing/pairing_key.hpp"

#include "platform/environment.hpp"
#include "platform/native.hpp"
#include "platform/private_file.hpp"
#include "platform/random.hpp"

namespace {

constexpr std::size_t keyBytes = 32;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64 hex digits, a line break after them allowed.
std::optional<std::string> decodeKey(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // Checked before the loop, which reads two digits at a time: an odd length would take text[i +
    // 1] past the end.
    if (text.size() != keyBytes * 2) return std::nullopt;
    std::string secret;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163, one byte.
        secret.push_back(static_cast<char>(high * 16 + low));
    }
    return secret;
}

}  // namespace

std::optional<std::string> pairingKeyPath() {
    // A setting that is present but empty counts as unset.
    if (auto chosen = platform::environmentValue(pairingKeySetting); chosen && !chosen->empty()) return chosen;
    auto folder = platform::userSettingsFolder();
    if (!folder) return std::nullopt;
    const std::string separator(platform::homeSeparator);
    return *folder + separator + "vantrel" + separator + "bridge-key";
}

PairingKey loadPairingKey(const std::optional<std::string>& path) {
    PairingKey key;
    if (!path) {
        key.problem = std::string("no folder for the bridge key: set HOME (or ") + pairingKeySetting + ")";
        return key;
    }
    // The random text is drawn on every call, before it is known whether the file exists.
    const platform::PrivateFileRead read =
        platform::readOrCreatePrivateFile(*path, platform::randomHex(keyBytes) + "\n", 4096);
    if (!read.contents) {
        key.problem = "bridge key: " + read.problem;
        return key;
    }
    auto secret = decodeKey(*read.contents);
    if (!secret) {
        key.problem = "bridge key: " + *path + " does not hold a key (64 hex digits); remove it so that a new one is made";
        return key;
    }
    key.secret = std::move(*secret);
    key.created = read.created;
    return key;
}
