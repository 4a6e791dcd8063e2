#include "platform/listener.hpp"

namespace platform {

void prepareListener(boost::asio::ip::tcp::acceptor& acceptor) {
    // Here address reuse only lets a new listener past connections left in TIME_WAIT;
    // a port that is listening stays taken.
    boost::system::error_code ignored;
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ignored);
}

}  // namespace platform
