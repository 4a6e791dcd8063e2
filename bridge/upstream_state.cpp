#include "bridge/upstream_state.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <thread>

#include "bridge/error_mapping.hpp"
#include "bridge/chat_reply.hpp"
#include "bridge/upstream_client.hpp"
#include "http/console.hpp"
#include "http/limits.hpp"

namespace {

using std::chrono::milliseconds;


std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none listed" : text;
}

}  // namespace

// Malformed JSON or an unexpected shape gives an empty list, not an exception; entries without a
// string id are skipped and duplicates stay.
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

UpstreamWatch::UpstreamWatch(UpstreamChoice& choice) : choice_(choice) {
    view_.message = choice_.current().problem;
}

void UpstreamWatch::start() {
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
                const milliseconds look(view_.up ? limits().upstreamLookWhileUpMs : limits().upstreamLookWhileDownMs);
                wake_.wait_for(lock, look, [this] { return wanted_; });
                wanted_ = false;
            }
            probe();
        }
    }).detach();
}

UpstreamView UpstreamWatch::view() {
    std::lock_guard lock(mutex_);
    if (std::chrono::steady_clock::now() - checkedAt_ > milliseconds(limits().upstreamFreshMs) && !wanted_) {
        wanted_ = true;
        wake_.notify_one();
    }
    return view_;
}

UpstreamView UpstreamWatch::refresh() {
    probe();
    std::lock_guard lock(mutex_);
    return view_;
}

void UpstreamWatch::report(bool up, const std::string& message, std::uint64_t generation) {
    if (generation != choice_.current().generation) return;
    std::lock_guard lock(mutex_);
    if (view_.up == up) return;
    view_.up = up;
    view_.message = up ? "" : message;
}

void UpstreamWatch::retarget() {
    {
        std::lock_guard lock(mutex_);
        view_ = UpstreamView{};
        view_.message = "the model server has not been reached yet";
        listBody_.clear();
    }
    probe();
    std::lock_guard lock(mutex_);
    wanted_ = true;  // the models' windows are learnt anew on the watch's thread
    wake_.notify_one();
}

void UpstreamWatch::probe() {
    const UpstreamTarget target = choice_.current();
    UpstreamView next;
    next.checked = true;
    if (!target.address) {
        next.message = target.problem;
        update(std::move(next), target);
        return;
    }
    const UpstreamAddress& address = *target.address;
    const TimeLimits limits{Seconds(2), Seconds(3), Seconds(3), Seconds(4)};
    OutgoingRequest request{false, address.endpoint("models"), "", target.key};
    CollectedBody reply;
    const auto outcome = exchangeWithUpstream(address, request, limits, reply, {});
    std::string body;
    if (outcome.failure != ExchangeFailure::none) {
        next.message = withoutSecret(exchangeError(outcome, address.text, limits).message, target.key);
    } else if (reply.status < 200 || reply.status > 299) {
        next.message = withoutSecret("the model server at " + address.text + " answered " +
                                         std::to_string(reply.status) + " to " + request.target + ": " +
                                         upstreamErrorMessage(reply.body),
                                     target.key);
    } else {
        next.up = true;
        next.models = listedModels(reply.body);
        body = std::move(reply.body);
    }
    if (target.generation != choice_.current().generation) return;  // a look at a server no longer chosen
    {
        std::lock_guard lock(mutex_);
        if (next.up) listBody_ = std::move(body);
    }
    update(std::move(next), target);
}

void UpstreamWatch::update(UpstreamView next, const UpstreamTarget& target) {
    std::string news;
    {
        std::lock_guard lock(mutex_);
        checkedAt_ = std::chrono::steady_clock::now();
        const bool changed = !view_.checked || next.up != view_.up || next.models != view_.models ||
                             (!next.up && next.message != view_.message);
        if (changed) {
            if (next.up)
                news = std::string(target.autodetected ? "found Ollama at " : "model server answers at ") +
                       target.address->text + " (models: " + joined(next.models) + ")";
            else
                news = next.message;
        }
        view_ = std::move(next);
    }
    if (!news.empty()) logLine(news);
}
