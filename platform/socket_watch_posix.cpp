#include "platform/socket_watch.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace platform {

bool peerHasGone(boost::asio::ip::tcp::socket& socket) {
    char probe;
    ssize_t got = recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return true;
    if (got > 0) return false;  // the client already sent its next request
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace platform
