// Query strings and the quorven:// start-up argument.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/query.hpp"
#include "server/start_root.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = firstQueryValue(text, "path");
    // A value is never longer than the query that carried it.
    if (value && value->size() > text.size()) std::abort();

    // Anything that is not a quorven:// link is the root exactly as given.
    StartRoot plain = rootFromArgument(std::string(text));
    if (!text.starts_with("quorven://") && (plain.root != text || plain.logged)) std::abort();

    StartRoot link = rootFromArgument("quorven://" + std::string(text));
    if (link.logged && (!link.root.empty() || !link.logged->starts_with("Invalid URI: "))) std::abort();
    return 0;
}
