#include "server/start_root.hpp"

#include <boost/url/parse.hpp>

#include "platform/environment.hpp"
#include "http/query.hpp"

namespace {
constexpr std::string_view uriScheme = "quorven://";
}

bool shareOrDevicePath(std::string_view path) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

StartRoot rootFromArgument(const std::optional<std::string>& argument) {
    StartRoot result;
    if (!argument) return result;
    if (!argument->starts_with(uriScheme)) {
        result.root = *argument;
        result.startFolder = *argument;
        return result;
    }
    auto parsed = boost::urls::parse_uri(*argument);
    if (parsed.has_error()) {
        result.logged = "Invalid URI: " + parsed.error().message();
        return result;
    }
    auto query = parsed->encoded_query();
    auto path = firstQueryValue(std::string_view(query.data(), query.size()), "path");
    if (!path || path->empty()) return result;
    if (shareOrDevicePath(*path)) {
        // Listing a share hands the account's credentials to its host, and makes its files the project.
        result.logged = "Refused quorven:// link: " + *path + " is a network share or device path";
        return result;
    }
    result.startFolder = *path;
    result.fromLink = true;
    return result;
}

StartRoot settleStartRoot(const std::optional<std::string>& argument) {
    StartRoot result = rootFromArgument(argument);
    if (result.root.empty()) result.root = platform::homeFolder().value_or("");
    if (result.root.empty()) result.root = platform::currentFolder().value_or("");
    return result;
}
