#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace platform {

void fillRandom(unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t got = getrandom(data, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // A secret that is not random would be worse than no agent at all.
            std::abort();
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
}

}  // namespace platform
