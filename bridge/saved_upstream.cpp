#include "bridge/saved_upstream.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <filesystem>

#include "pairing/pairing_key.hpp"
#include "platform/private_file.hpp"
#include "http/limits.hpp"

namespace {


}  // namespace

std::optional<std::string> savedUpstreamPath() {
    auto keyPath = pairingKeyPath();
    if (!keyPath) return std::nullopt;
    const auto slash = keyPath->find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : keyPath->substr(0, slash + 1)) + "bridge-upstream";
}

SavedUpstreamRead readSavedUpstream(const std::optional<std::string>& path) {
    SavedUpstreamRead read;
    if (!path) return read;
    std::error_code failed;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*path, failed))) return read;
    // Read only as a private file: a link, another account's file or one others may read is refused.
    const auto file = platform::readOrCreatePrivateFile(*path, "{}", limits().upstreamSettingMax);
    if (!file.contents) {
        read.problem = "the saved model server is not used: " + file.problem;
        return read;
    }
    boost::system::error_code wrong;
    auto value = boost::json::parse(*file.contents, wrong);
    const auto* fields = !wrong && value.is_object() ? &value.get_object() : nullptr;
    const auto* url = fields ? fields->if_contains("url") : nullptr;
    const auto* key = fields ? fields->if_contains("key") : nullptr;
    if (!url || !url->is_string() || (key && !key->is_string())) {
        read.problem = "the saved model server in " + *path + " is unreadable; it is not used";
        return read;
    }
    read.saved = SavedUpstream{std::string(url->get_string()), key ? std::string(key->get_string()) : ""};
    return read;
}

std::string saveUpstream(const std::optional<std::string>& path, const SavedUpstream& choice) {
    if (!path) return "no settings folder is known to keep it in";
    boost::json::object fields{{"url", choice.url}};
    if (!choice.key.empty()) fields["key"] = choice.key;
    return platform::replacePrivateFile(*path, boost::json::serialize(fields) + "\n");
}
