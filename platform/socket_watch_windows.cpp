#include "platform/socket_watch.hpp"

#include <winsock2.h>

namespace platform {

bool peerHasGone(boost::asio::ip::tcp::socket& socket) {
    SOCKET handle = socket.native_handle();
    // The socket blocks, so only peek once there is something to see.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle, &readable);
    timeval noWait{0, 0};
    if (select(0, &readable, nullptr, nullptr, &noWait) <= 0) return false;
    char probe;
    int got = recv(handle, &probe, 1, MSG_PEEK);
    if (got == 0) return true;
    if (got > 0) return false;  // the client already sent its next request
    int error = WSAGetLastError();
    return error != WSAEWOULDBLOCK && error != WSAEINTR && error != WSAEMSGSIZE;
}

}  // namespace platform
