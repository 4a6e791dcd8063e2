#pragma once
#include <cstddef>
#include <string>

namespace platform {

// `bytes` bytes from the system's cryptographic random source, as lower-case hex.
// Used for secrets and for names another account must not guess.
std::string randomHex(std::size_t bytes);

}  // namespace platform
