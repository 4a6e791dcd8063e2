#include <windows.h>
#include <bcrypt.h>

#include <cstddef>
#include <cstdlib>

namespace platform {

void fillRandom(unsigned char* data, std::size_t size) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        // A secret that is not random would be worse than no agent at all.
        std::abort();
}

}  // namespace platform
