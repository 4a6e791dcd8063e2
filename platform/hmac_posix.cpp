#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "platform/hmac.hpp"

namespace platform {

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // An empty key is still a valid HMAC key; the library wants a pointer all the same.
    static const char none = 0;
    const void* keyBytes = key.empty() ? &none : key.data();
    if (!HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(), &length) ||
        length != digest.size())
        // A proof that cannot be computed must never pass for one.
        std::abort();
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) ||
        length != digest.size())
        std::abort();
    return digest;
}

}  // namespace platform
