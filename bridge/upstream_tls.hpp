#pragma once
// The TLS leg of an exchange, in a file of its own per build: OpenSSL where it is
// packaged, nothing in the Windows build.
#include <boost/asio/ip/tcp.hpp>

#include "bridge/upstream_talk.hpp"

// Handshakes (by `handshakeBy`) over the connected socket, then talks.
ExchangeOutcome exchangeOverTls(boost::asio::ip::tcp::socket socket, UpstreamCall& call,
                                Clock::time_point handshakeBy);
