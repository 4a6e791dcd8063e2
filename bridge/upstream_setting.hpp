#pragma once
// The studio's settings choose the model server and its key: GET /api/v1/upstream says
// which server is asked and whether a key is set (never the key, at most its last 4
// characters); POST /api/v1/upstream/choose {"url", "key"?} checks, keeps and applies a
// new choice at once. A "key" left out keeps the key only for the same scheme and host,
// so that a key is never sent to another server than the one it was given for; "" removes it.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/prompt_exchange.hpp"

struct UpstreamRequest {
    std::string url;
    std::optional<std::string> key;
};

// The body is small: an address and a key. Returns why not when it is no such record.
std::optional<std::string> decodeBody(std::string_view body, UpstreamRequest& record);

// {"upstream","key":"set"|"not set","key_end"?,"saved"}
std::string upstreamSettingBody(const UpstreamTarget& target);

struct UpstreamChange {
    unsigned status = 200;
    std::string message;  // why not, when status is not 200
};

// Checks the choice, keeps it in the bridge's private file, then uses it.
UpstreamChange chooseUpstream(BridgeContext& context, const UpstreamRequest& request);
