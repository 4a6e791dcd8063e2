#pragma once
#include <array>
#include <string_view>

namespace platform {

using Sha256Digest = std::array<unsigned char, 32>;

// HMAC-SHA256 of `message` under `key`, from the system's own cryptography.
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

// SHA-256 of `bytes`: the name a kept file's contents are stored under.
Sha256Digest sha256(std::string_view bytes);

}  // namespace platform
