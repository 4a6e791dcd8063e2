#include "platform/listener.hpp"

#include <winsock2.h>

namespace platform {

void prepareListener(boost::asio::ip::tcp::acceptor& acceptor) {
    // On Windows SO_REUSEADDR would let another program bind the very port the agent
    // listens on; exclusive use refuses it instead, and rebinding after a restart
    // needs no option here.
    const SOCKET handle = acceptor.native_handle();
    BOOL on = TRUE;
    setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    // Programs started by commands must never hold the listening socket.
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace platform
