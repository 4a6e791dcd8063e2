#pragma once
// The TLS leg of an exchange, in a file of its own per build: OpenSSL over the
// bridge's own connection where it is packaged, the system's HTTP client (WinHTTP)
// in the Windows build.
#include <functional>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "bridge/upstream_talk.hpp"

// Builds whose TLS is the system's HTTP client hand it the whole https exchange
// (connection, proxy, certificate store); nothing where the bridge connects itself.
std::optional<ExchangeOutcome> exchangeThroughSystemHttps(const UpstreamAddress& address,
                                                          const OutgoingRequest& request,
                                                          const TimeLimits& limits, ReplySink& sink,
                                                          const std::function<bool()>& clientGone);

// Handshakes (by `handshakeBy`) over the connected socket, then talks.
ExchangeOutcome exchangeOverTls(boost::asio::ip::tcp::socket socket, UpstreamCall& call,
                                Clock::time_point handshakeBy);
