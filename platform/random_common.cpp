/*
 * Fills a buffer from the platform's random source and spells it as hex, two characters per byte.
 */
#include "platform/random.hpp"

#include <vector>

namespace platform {

void fillRandom(unsigned char* data, std::size_t size);  // one per platform

std::string randomHex(std::size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<unsigned char> raw(bytes);
    fillRandom(raw.data(), raw.size());
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char byte : raw) {
        // High half first: 0xa7 gives digits[10] and digits[7], "a7".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

}  // namespace platform
