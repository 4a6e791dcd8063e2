/*
 * Computes an HMAC-SHA256 through Windows CNG. Each call opens its own provider, then creates,
 * feeds and finishes one hash, and any failure ends the process instead of returning a digest.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

#include "platform/hmac.hpp"

namespace platform {

namespace {

class Algorithm {
public:
    // The HMAC flag lets hashes made from this handle take a secret key. Failure aborts here, so
    // get() gives an open handle.
    Algorithm() {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG)))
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

}  // namespace platform
