#pragma once
// The shape every API handler follows: sender check, cross-origin headers,
// method check, body decoding, action, reply.
#include <string>
#include <string_view>

#include "server/body_decoding.hpp"
#include "server/context.hpp"
#include "server/http_types.hpp"

// Host header check for every route: only the agent's own names are served, so a
// page on a rebound DNS name cannot talk to us as if it were the studio.
bool hostAllowed(const Request& request, const Settings& settings);

// Refuses (403) requests sent by pages of other sites. Returns false when refused.
bool passSenderCheck(const Request& request, Reply& reply, const Context& context);

// The three cross-origin headers.
void enableCors(Reply& reply, const std::string& allowedOrigin);

// Refuses (405) any method but "POST" exactly. Returns false when refused.
bool requirePost(const Request& request, Reply& reply);

// A plain-text error reply; cross-origin headers already set stay.
void errorReply(Reply& reply, unsigned status, std::string_view message);

// Decodes the body into a request record; a body that does not decode is answered 400
// with the decoder's message. Returns false when refused.
template <class Record>
bool decodeRequestBody(const Request& request, Reply& reply, Record& record) {
    if (auto error = decodeBody(request.body(), record)) {
        errorReply(reply, 400, *error);
        return false;
    }
    return true;
}


// A JSON reply: the compact value and one line break, already in `json`.
void jsonReply(Reply& reply, std::string json);
