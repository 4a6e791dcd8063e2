// MIME sniffing: always a type, and only the first 512 bytes count.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/mime_sniff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string_view type = sniffContentType(bytes);
    if (type.empty()) std::abort();
    if (size > 512 && sniffContentType(bytes.substr(0, 512)) != type) std::abort();
    return 0;
}
