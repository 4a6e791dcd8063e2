#include "bridge/upstream_state.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <thread>

#include "bridge/error_mapping.hpp"
#include "bridge/chat_reply.hpp"
#include "bridge/upstream_client.hpp"
#include "http/console.hpp"

namespace {

using namespace std::chrono_literals;
// A studio probes before every prompt; the server is asked again when the last look is older.
constexpr auto freshFor = 2s;
// Unasked, the bridge still looks now and then, so its console tells when a server comes
// or goes; seldom while it answers, as a hosted API may count every request.
constexpr auto idleLookWhileDown = 15s;
constexpr auto idleLookWhileUp = 120s;


std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none listed" : text;
}

}  // namespace

std::vector<std::string> listedModels(std::string_view body) {
    std::vector<std::string> names;
    boost::system::error_code failed;
    auto value = boost::json::parse(body, failed);
    if (failed || !value.is_object()) return names;
    auto* data = value.get_object().if_contains("data");
    if (!data || !data->is_array()) return names;
    for (const auto& entry : data->get_array()) {
        if (!entry.is_object()) continue;
        if (auto* id = entry.get_object().if_contains("id"); id && id->is_string()) names.emplace_back(id->get_string());
    }
    return names;
}

UpstreamWatch::UpstreamWatch(std::optional<UpstreamAddress> address, std::string key, std::string problem,
                             bool autodetected)
    : address_(std::move(address)), key_(std::move(key)), autodetected_(autodetected) {
    view_.message = std::move(problem);
}

void UpstreamWatch::start() {
    if (!address_) {
        std::lock_guard lock(mutex_);
        view_.checked = true;
        return;
    }
    probe();
    std::thread([this] {
        for (;;) {
            if (modelsListener_) {
                UpstreamView seen;
                std::string body;
                {
                    std::lock_guard lock(mutex_);
                    seen = view_;
                    body = listBody_;
                }
                if (seen.up) modelsListener_(seen.models, body);
            }
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, view_.up ? idleLookWhileUp : idleLookWhileDown, [this] { return wanted_; });
                wanted_ = false;
            }
            probe();
        }
    }).detach();
}

UpstreamView UpstreamWatch::view() {
    std::lock_guard lock(mutex_);
    if (address_ && std::chrono::steady_clock::now() - checkedAt_ > freshFor && !wanted_) {
        wanted_ = true;
        wake_.notify_one();
    }
    return view_;
}

UpstreamView UpstreamWatch::refresh() {
    if (!address_) return view();
    probe();
    std::lock_guard lock(mutex_);
    return view_;
}

void UpstreamWatch::report(bool up, const std::string& message) {
    std::lock_guard lock(mutex_);
    if (view_.up == up) return;
    view_.up = up;
    view_.message = up ? "" : message;
}

void UpstreamWatch::probe() {
    const TimeLimits limits{Seconds(2), Seconds(3), Seconds(3), Seconds(4)};
    OutgoingRequest request{false, address_->endpoint("models"), "", key_};
    CollectedBody reply;
    const auto outcome = exchangeWithUpstream(*address_, request, limits, reply, {});
    UpstreamView next;
    next.checked = true;
    if (outcome.failure != ExchangeFailure::none) {
        next.message = withoutSecret(exchangeError(outcome, address_->text, limits).message, key_);
    } else if (reply.status < 200 || reply.status > 299) {
        next.message = withoutSecret("the model server at " + address_->text + " answered " +
                                         std::to_string(reply.status) + " to " + request.target + ": " +
                                         upstreamErrorMessage(reply.body),
                                     key_);
    } else {
        next.up = true;
        next.models = listedModels(reply.body);
        std::lock_guard lock(mutex_);
        listBody_ = reply.body;
    }
    update(std::move(next));
}

void UpstreamWatch::update(UpstreamView next) {
    std::string news;
    {
        std::lock_guard lock(mutex_);
        checkedAt_ = std::chrono::steady_clock::now();
        const bool changed = !view_.checked || next.up != view_.up || next.models != view_.models ||
                             (!next.up && next.message != view_.message);
        if (changed) {
            if (next.up)
                news = std::string(autodetected_ ? "found Ollama at " : "model server answers at ") + address_->text +
                       " (models: " + joined(next.models) + ")";
            else
                news = next.message;
        }
        view_ = std::move(next);
    }
    if (!news.empty()) logLine(news);
}
