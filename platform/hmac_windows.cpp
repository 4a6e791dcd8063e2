#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "platform/hmac.hpp"

namespace platform {

namespace {

class Algorithm {
public:
    explicit Algorithm(ULONG flags = BCRYPT_ALG_HANDLE_HMAC_FLAG) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, flags)))
            std::abort();
    }
    ~Algorithm() { BCryptCloseAlgorithmProvider(handle_, 0); }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    Algorithm algorithm;
    BCRYPT_HASH_HANDLE hash = nullptr;
    Sha256Digest digest{};
    auto* keyBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    auto* messageBytes = reinterpret_cast<PUCHAR>(const_cast<char*>(message.data()));
    // The chain stops at the first failed step. If creation itself fails, hash is still null,
    // hence the test before it is destroyed.
    bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &hash, nullptr, 0, keyBytes,
                                                static_cast<ULONG>(key.size()), 0)) &&
                BCRYPT_SUCCESS(BCryptHashData(hash, messageBytes, static_cast<ULONG>(message.size()), 0)) &&
                BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash) BCryptDestroyHash(hash);
    // A proof that cannot be computed must never pass for one.
    if (!done) std::abort();
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Algorithm algorithm(0);
    BCRYPT_HASH_HANDLE hash = nullptr;
    Sha256Digest digest{};
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0));
    for (std::size_t at = 0; done && at < bytes.size(); at += 1u << 30) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        done = BCRYPT_SUCCESS(BCryptHashData(hash, data + at, static_cast<ULONG>(piece), 0));
    }
    done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash) BCryptDestroyHash(hash);
    if (!done) std::abort();
    return digest;
}

}  // namespace platform
