#include "platform/listener.hpp"

#include <signal.h>

namespace platform {
namespace {

void pipeSignalSwallowed(int) {}

}  // namespace

void prepareListener(boost::asio::ip::tcp::acceptor& acceptor) {
    // A client that goes away while a file is sent to it must end that send with
    // EPIPE, not end the agent: sendfile() cannot be told MSG_NOSIGNAL as send() is.
    // A handler rather than SIG_IGN, because exec resets handlers: the commands the
    // agent starts keep the default (a pipeline's writer ends when its reader does).
    struct sigaction action {};
    action.sa_handler = pipeSignalSwallowed;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
    // Here address reuse only lets a new listener past connections left in TIME_WAIT;
    // a port that is listening stays taken.
    boost::system::error_code ignored;
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ignored);
}

}  // namespace platform
