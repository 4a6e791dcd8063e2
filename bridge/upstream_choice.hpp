#pragma once
// Which model server the bridge asks, and with which key: from the environment at
// start, from the user's saved choice (made in the studio's settings) when there is
// one, and changed while the bridge runs. Every exchange takes the choice as it is
// when it starts, so a change never reaches a request half sent.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/upstream_address.hpp"

struct UpstreamTarget {
    std::optional<UpstreamAddress> address;  // empty: `problem` says why none is usable
    std::string key;                         // never written anywhere but the upstream's Authorization
    std::string problem;
    bool autodetected = false;  // the default local Ollama, nothing chosen
    bool saved = false;         // the user's saved choice, not the environment's
    std::uint64_t generation = 0;
};

// The address the user or the environment gave, checked: http or https with a host
// and a port of 1 to 65535, no user, query or fragment, not the agent's own port, and
// https only where this build has TLS. `what` names the setting in the message.
std::optional<UpstreamAddress> usableUpstream(std::string_view text, std::string_view what, std::string& problem);

// Nothing when `key` can go in an Authorization header as it is; else why not.
std::optional<std::string> keyProblem(std::string_view key);

// At most the key's last 4 characters, and those only of a key long enough that they
// give little of it away; empty otherwise.
std::string keyEnding(std::string_view key);

class UpstreamChoice {
public:
    explicit UpstreamChoice(UpstreamTarget first) : target_(std::move(first)) {}
    UpstreamTarget current() const {
        std::lock_guard lock(mutex_);
        return target_;
    }
    // Takes the new target's place; returns its generation.
    std::uint64_t replace(UpstreamTarget next) {
        std::lock_guard lock(mutex_);
        next.generation = target_.generation + 1;
        target_ = std::move(next);
        return target_.generation;
    }

private:
    mutable std::mutex mutex_;
    UpstreamTarget target_;
};
