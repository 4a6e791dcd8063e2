#pragma once
#include <boost/asio/ip/tcp.hpp>

namespace platform {

// Readies an opened listening socket before it is bound: a restarted agent can take
// its port again at once, and no other program can bind the port beside it.
void prepareListener(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace platform
