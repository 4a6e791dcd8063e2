#pragma once
#include <boost/asio/ip/tcp.hpp>

namespace platform {

// True when the peer of a connected socket has closed or reset it. Does not consume data.
bool peerHasGone(boost::asio::ip::tcp::socket& socket);

}  // namespace platform

namespace platform {

// Waits until the socket can take more bytes (or has failed) or `milliseconds` pass.
// True when a write would now make progress or report its error.
bool waitWritable(boost::asio::ip::tcp::socket& socket, int milliseconds);

}  // namespace platform
