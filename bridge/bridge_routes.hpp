#pragma once
// The bridge's few routes and the checks in front of them.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/prompt_exchange.hpp"

using BridgeRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct BridgeReply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    JsonPieces body;  // sent one after another
    bool drop = false;  // the studio went away: nothing to send
};

BridgeReply routeBridgeRequest(BridgeContext& context, const BridgeRequest& request,
                               const std::function<bool()>& clientGone);
