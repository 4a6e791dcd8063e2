/*
 * Turns the optional command-line argument into a StartRoot. A plain folder passes through as
 * given, a link gives up the path in its query, and a root still empty after that falls to the
 * home folder and then to the working folder.
 */
#include "server/start_root.hpp"

#include <boost/url/parse.hpp>

#include "platform/environment.hpp"
#include "server/query.hpp"

namespace {
constexpr std::string_view uriScheme = "quorven://";
}

StartRoot rootFromArgument(const std::optional<std::string>& argument) {
    StartRoot result;
    if (!argument) return result;
    if (!argument->starts_with(uriScheme)) {
        result.root = *argument;
        return result;
    }
    auto parsed = boost::urls::parse_uri(*argument);
    // A link that fails to parse leaves the root empty, so settleStartRoot still applies its
    // fallbacks while logged carries the reason.
    if (parsed.has_error()) {
        result.logged = "Invalid URI: " + parsed.error().message();
        return result;
    }
    auto query = parsed->encoded_query();
    if (auto path = firstQueryValue(std::string_view(query.data(), query.size()), "path")) result.root = *path;
    return result;
}

StartRoot settleStartRoot(const std::optional<std::string>& argument) {
    StartRoot result = rootFromArgument(argument);
    if (result.root.empty()) result.root = platform::homeFolder().value_or("");
    if (result.root.empty()) result.root = platform::currentFolder().value_or("");
    return result;
}
