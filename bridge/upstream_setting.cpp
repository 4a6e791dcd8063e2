#include "bridge/upstream_setting.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "bridge/saved_upstream.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"
#include "http/limits.hpp"

namespace {


}  // namespace

std::optional<std::string> decodeBody(std::string_view body, UpstreamRequest& record) {
    if (body.size() > limits().upstreamSettingMax)
        return "the settings are larger than " + bytesShown(limits().upstreamSettingMax);
    boost::system::error_code failed;
    auto value = boost::json::parse(body, failed);
    if (failed || !value.is_object()) return "the body is not a JSON object";
    const auto& fields = value.get_object();
    const auto* url = fields.if_contains("url");
    if (!url || !url->is_string()) return "\"url\" must be the model server's address";
    record.url = std::string(url->get_string());
    if (const auto* key = fields.if_contains("key")) {
        if (!key->is_string()) return "\"key\" must be text";
        record.key = std::string(key->get_string());
    }
    return std::nullopt;
}

std::string upstreamSettingBody(const UpstreamTarget& target) {
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("upstream");
    json.string(target.address ? target.address->text : "");
    if (!target.address) {
        json.key("problem");
        json.string(target.problem);
    }
    json.key("key");
    json.string(target.key.empty() ? "not set" : "set");
    if (const std::string ending = keyEnding(target.key); !ending.empty()) {
        json.key("key_end");
        json.string(ending);
    }
    json.key("saved");
    json.boolean(target.saved);
    json.endObject();
    json.endLine();
    return out;
}

UpstreamChange chooseUpstream(BridgeContext& context, const UpstreamRequest& request) {
    std::string trimmed = request.url;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.erase(0, 1);
    UpstreamTarget next;
    next.address = usableUpstream(trimmed, "the model server address", next.problem);
    if (!next.address) return {400, next.problem};
    const UpstreamTarget now = context.upstream.current();
    if (request.key) {
        if (auto problem = keyProblem(*request.key)) return {400, *problem};
        next.key = *request.key;
    } else if (now.address && now.address->tls == next.address->tls &&
               boost::beast::iequals(now.address->host, next.address->host)) {
        next.key = now.key;
    }
    next.saved = true;
    if (auto problem = saveUpstream(savedUpstreamPath(), SavedUpstream{next.address->text, next.key}); !problem.empty()) {
        logLine("the model server chosen in the studio was not kept, nor used: " + problem);
        return {500, "the bridge could not keep the choice (" + problem + "); nothing changed"};
    }
    const std::string text = next.address->text;
    const bool keyed = !next.key.empty();
    context.upstream.replace(std::move(next));
    logLine("the studio's settings chose the model server " + text + (keyed ? ", with a key" : ", without a key"));
    context.watch.retarget();
    return {};
}
