/*
 * Answers two questions about a socket's state, using a peek that does not block and a poll with a
 * time limit.
 */
#include "platform/socket_watch.hpp"

#include <poll.h>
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

namespace platform {

bool waitWritable(boost::asio::ip::tcp::socket& socket, int milliseconds) {
    pollfd watched{socket.native_handle(), POLLOUT, 0};
    int ready;
    do {
        ready = poll(&watched, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    // Only a timeout gives 0; an error counts as ready, so the following write reports it.
    return ready != 0;
}

}  // namespace platform
