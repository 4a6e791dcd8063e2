#pragma once
// The rules the router applies to every request head, and the two reply forms of
// the API routes.
#include <string>
#include <string_view>

#include "server/http_types.hpp"
#include "server/settings.hpp"

// Host header check for every route: only the agent's own names are served, so a
// page on a rebound DNS name cannot talk to us as if it were the studio.
bool hostAllowed(const Request& request, const Settings& settings);

// True when the request comes from the studio's own pages or from a program that is
// no browser page at all; false for other sites, other localhost ports, navigations
// and frames or objects (unless their Origin is exactly the allowed one).
bool senderAllowed(const Request& request, const Settings& settings);

// True when the request carries the agent's token (compared in constant time).
bool tokenPresented(const Request& request, const std::string& token);

// The header that carries the token.
inline constexpr std::string_view tokenHeader = "X-Vantrel-Token";

// The three cross-origin headers.
void enableCors(Reply& reply, const std::string& allowedOrigin);

// What keeps an API reply from ever running as a document on the agent's origin,
// whatever bytes it carries.
void markNotADocument(Reply& reply);

// What keeps the studio's pages from being framed by other sites and from reaching
// any place their settings do not name (their content policy, server/page_policy.hpp).
void markNotFrameable(Reply& reply);

// A plain-text error reply; cross-origin headers already set stay.
void errorReply(Reply& reply, unsigned status, std::string_view message);

// A JSON reply: the compact value and one line break, already in `json`. API replies
// are labelled plain text, as browsers would sniff them; the agent card says JSON.
void jsonReply(Reply& reply, std::string json, std::string_view contentType = "text/plain; charset=utf-8");
void jsonReply(Reply& reply, TextPieces json, std::string_view contentType = "text/plain; charset=utf-8");
