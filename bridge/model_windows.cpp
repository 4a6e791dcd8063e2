#include "bridge/model_windows.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "bridge/upstream_client.hpp"
#include "http/console.hpp"
#include "http/limits.hpp"

namespace json = boost::json;

namespace {



std::optional<json::object> object(std::string_view text) {
    boost::system::error_code failed;
    json::value value = json::parse(text, failed);
    if (failed || !value.is_object()) return std::nullopt;
    return std::move(value.get_object());
}

std::optional<std::int64_t> positive(const json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_int64() && value->get_int64() > 0) return value->get_int64();
    if (value->is_uint64() && value->get_uint64() > 0) return static_cast<std::int64_t>(value->get_uint64());
    return std::nullopt;
}

const json::object* objectAt(const json::object& in, std::string_view name) {
    auto* value = in.if_contains(name);
    return value && value->is_object() ? &value->get_object() : nullptr;
}

// "num_ctx 8192" among the lines of Ollama's "parameters" text.
std::optional<std::int64_t> numCtx(std::string_view parameters) {
    for (auto at = parameters.find("num_ctx"); at != std::string_view::npos; at = parameters.find("num_ctx", at + 1)) {
        std::size_t i = at + 7;
        while (i < parameters.size() && (parameters[i] == ' ' || parameters[i] == '\t')) ++i;
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (i < parameters.size() && parameters[i] >= '0' && parameters[i] <= '9' && digits < 12) {
            value = value * 10 + (parameters[i++] - '0');
            ++digits;
        }
        if (digits > 0 && value > 0) return value;
    }
    return std::nullopt;
}

}  // namespace

std::map<std::string, std::int64_t> listedWindows(std::string_view body) {
    std::map<std::string, std::int64_t> found;
    auto list = object(body);
    auto* data = list ? list->if_contains("data") : nullptr;
    if (!data || !data->is_array()) return found;
    for (const auto& entry : data->get_array()) {
        if (!entry.is_object()) continue;
        const auto& fields = entry.get_object();
        auto* id = fields.if_contains("id");
        auto tokens = positive(fields.if_contains("max_model_len"));
        if (id && id->is_string() && tokens) found[std::string(id->get_string())] = *tokens;
    }
    return found;
}

std::optional<std::string> ModelWindows::ask(const UpstreamTarget& upstream, bool post, const std::string& target,
                                             const std::string& body) {
    const TimeLimits limits{Seconds(2), Seconds(3), Seconds(3), Seconds(4)};
    OutgoingRequest request{post, target, body, upstream.key};
    CollectedBody reply;
    const auto outcome = exchangeWithUpstream(*upstream.address, request, limits, reply, {});
    if (outcome.failure != ExchangeFailure::none || reply.status < 200 || reply.status > 299) return std::nullopt;
    return reply.body;
}

void ModelWindows::set(const std::string& model, std::int64_t tokens, const char* source) {
    {
        std::lock_guard lock(mutex_);
        auto [at, added] = windows_.emplace(model, tokens);
        if (!added && at->second == tokens) return;
        at->second = tokens;
    }
    logLine("context window of " + model + ": " + std::to_string(tokens) + " tokens (" + source + ")");
}

void ModelWindows::learn(const std::vector<std::string>& models, std::string_view listBody) {
    const UpstreamTarget upstream = choice_.current();
    if (!upstream.address || models.empty()) return;
    {
        // Another server now: what the last one said of its models is no longer true.
        std::lock_guard lock(mutex_);
        if (generation_ != upstream.generation) {
            windows_.clear();
            asked_.clear();
            generation_ = upstream.generation;
        }
    }
    for (const auto& [model, tokens] : listedWindows(listBody)) set(model, tokens, "/v1/models max_model_len");
    auto firstTime = [this](const std::string& what) {
        std::lock_guard lock(mutex_);
        return asked_.insert(what).second;
    };
    auto missing = [&] {
        std::vector<std::string> out;
        std::lock_guard lock(mutex_);
        for (const auto& model : models)
            if (!windows_.contains(model) && out.size() < limits().modelsAskedMax) out.push_back(model);
        return out;
    };
    // The server's own routes sit beside /v1, not under it.
    std::string root = upstream.address->basePath;
    if (root.size() >= 3 && root.compare(root.size() - 3, 3, "/v1") == 0) root.resize(root.size() - 3);
    if (missing().empty()) return;

    if (firstTime("props")) {
        // llama.cpp's server: one model, its window in the default settings of its slots.
        if (auto body = ask(upstream, false, root + "/props", ""); body) {
            if (auto props = object(*body)) {
                const json::object* defaults = objectAt(*props, "default_generation_settings");
                auto tokens = defaults ? positive(defaults->if_contains("n_ctx")) : std::nullopt;
                if (!tokens) tokens = positive(props->if_contains("n_ctx"));
                if (tokens)
                    for (const auto& model : missing()) set(model, *tokens, "/props n_ctx");
            }
        }
    }
    if (missing().empty()) return;
    if (firstTime("lmstudio")) {
        if (auto body = ask(upstream, false, root + "/api/v0/models", ""); body) {
            auto list = object(*body);
            auto* data = list ? list->if_contains("data") : nullptr;
            if (data && data->is_array()) {
                for (const auto& entry : data->get_array()) {
                    if (!entry.is_object()) continue;
                    const auto& fields = entry.get_object();
                    auto* id = fields.if_contains("id");
                    auto tokens = positive(fields.if_contains("loaded_context_length"));
                    if (!tokens) tokens = positive(fields.if_contains("max_context_length"));
                    if (id && id->is_string() && tokens) set(std::string(id->get_string()), *tokens, "/api/v0/models");
                }
            }
        }
    }
    for (const auto& model : missing()) {
        if (!firstTime("show:" + model)) continue;
        // Ollama: the window the model is run with, when its parameters set one.
        auto body = ask(upstream, true, root + "/api/show", json::serialize(json::object{{"model", model}}));
        if (!body) continue;
        auto shown = object(*body);
        auto* parameters = shown ? shown->if_contains("parameters") : nullptr;
        if (parameters && parameters->is_string())
            if (auto tokens = numCtx(parameters->get_string())) set(model, *tokens, "/api/show num_ctx");
    }
    if (missing().empty() || !firstTime("ps")) return;
    // Ollama again: a loaded model's window as it runs now.
    if (auto body = ask(upstream, false, root + "/api/ps", ""); body) {
        auto running = object(*body);
        auto* list = running ? running->if_contains("models") : nullptr;
        if (list && list->is_array()) {
            for (const auto& entry : list->get_array()) {
                if (!entry.is_object()) continue;
                auto* name = entry.get_object().if_contains("name");
                auto tokens = positive(entry.get_object().if_contains("context_length"));
                if (name && name->is_string() && tokens) set(std::string(name->get_string()), *tokens, "/api/ps");
            }
        }
    }
}

std::optional<std::int64_t> ModelWindows::window(const std::string& model) {
    const std::uint64_t now = choice_.current().generation;
    std::lock_guard lock(mutex_);
    if (generation_ != now) return std::nullopt;
    auto at = windows_.find(model);
    if (at == windows_.end()) return std::nullopt;
    return at->second;
}

std::map<std::string, std::int64_t> ModelWindows::known() {
    const std::uint64_t now = choice_.current().generation;
    std::lock_guard lock(mutex_);
    if (generation_ != now) return {};
    return windows_;
}
