#pragma once
#include <boost/asio/ip/tcp.hpp>

namespace platform {

// True when the peer of a connected socket has closed or reset it. Does not consume data.
bool peerHasGone(boost::asio::ip::tcp::socket& socket);

}  // namespace platform
