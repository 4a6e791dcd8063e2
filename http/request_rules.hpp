#pragma once
// The rules a route table's gate applies to request heads, and the reply forms of
// the agent's API routes.
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.hpp"

// Exactly one Host header, naming localhost, 127.0.0.1 or [::1] with `port`, or
// `alsoHost` when given: a page on a rebound DNS name cannot talk to us as if it
// were the studio.
bool hostAllowed(const std::vector<std::string_view>& hosts, int port, std::string_view alsoHost = {});

// "http://host:port" → "host:port"; anything after the authority is dropped.
std::string_view hostOfOrigin(std::string_view origin);

// True when the request comes from the studio's own pages or from a program that is
// no browser page at all; false for other sites, other localhost ports, navigations
// and frames or objects (unless their Origin is exactly the allowed one).
bool senderAllowed(const Request& request, const std::string& allowedOrigin);

// No Origin, or every Origin equal to the studio's; other sites' no-cors requests
// are told apart by Sec-Fetch-Site.
bool studioOrNoPage(const std::vector<std::string_view>& origins, std::string_view fetchSite,
                    std::string_view allowedOrigin);

// A preflight that is granted: the studio's origin asking for GET or POST.
bool preflightAllowed(std::string_view origin, std::string_view requestedMethod, std::string_view allowedOrigin);

// True when the request carries the token (compared in constant time).
bool tokenPresented(const Request& request, const std::string& token);

// The header that carries the token.
inline constexpr std::string_view tokenHeader = "X-Vantrel-Token";

// A browser's WebSocket can send no header of its own: its upgrade request may offer
// the token as a subprotocol instead, `new WebSocket(url, ["vantrel", "vantrel-token." + token])`,
// and the handshake then answers with the plain "vantrel".
inline constexpr std::string_view socketProtocol = "vantrel";
inline constexpr std::string_view socketTokenPrefix = "vantrel-token.";
bool tokenOffered(const Request& request, const std::string& token);
// Whether the upgrade request offers `protocol` among its subprotocols.
bool protocolOffered(const RawRequest& request, std::string_view protocol);

// The three cross-origin headers.
void enableCors(Reply& reply, const std::string& allowedOrigin);

// What keeps an API reply from ever running as a document on the agent's origin,
// whatever bytes it carries.
void markNotADocument(Reply& reply);

// What keeps the studio's pages from being framed by other sites and from reaching
// any place their settings do not name (the program's own content policy for its pages).
void markNotFrameable(Reply& reply, std::string_view pagePolicy);

// A plain-text error reply; cross-origin headers already set stay.
void errorReply(Reply& reply, unsigned status, std::string_view message);

// A 200 reply of text/plain: how the API's JSON replies are labelled (the compact value
// and one line break, already in `text`), as browsers would sniff them.
void plainTextReply(Reply& reply, std::string text);
void plainTextReply(Reply& reply, TextPieces text);
// A 200 reply labelled application/json: the agent card and the preview's base.
void applicationJsonReply(Reply& reply, std::string json);
