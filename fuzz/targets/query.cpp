// Query strings and the quorven:// start-up argument.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/query.hpp"
#include "server/start_root.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = firstQueryValue(text, "path");
    // A value is never longer than the query that carried it.
    if (value && value->size() > text.size()) std::abort();

    // Anything that is not a quorven:// link is the root exactly as given.
    StartRoot plain = rootFromArgument(std::string(text));
    if (!text.starts_with("quorven://") &&
        (plain.root != text || plain.startFolder != text || plain.fromLink || plain.logged))
        std::abort();

    // A link never sets the root itself, never names a share or device path, and says
    // why when it names nothing.
    StartRoot link = rootFromArgument("quorven://" + std::string(text));
    if (!link.root.empty() || shareOrDevicePath(link.startFolder) || link.fromLink == link.startFolder.empty())
        std::abort();
    if (link.logged && (!link.startFolder.empty() || !(link.logged->starts_with("Invalid URI: ") ||
                                                       link.logged->starts_with("Refused quorven:// link: "))))
        std::abort();
    return 0;
}
