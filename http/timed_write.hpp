#pragma once
// Writing to a client with a deadline on progress: a client that stops reading
// without closing fills its socket's buffers, and a plain blocking write would then
// hold its thread (and whatever that thread is producing) for good.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <chrono>

#include "platform/socket_watch.hpp"

// Writes all of `buffers`; false when the socket fails or takes nothing for `stall`.
template <class ConstBuffers>
bool writeWithin(boost::asio::ip::tcp::socket& socket, const ConstBuffers& buffers, std::chrono::milliseconds stall) {
    boost::system::error_code error;
    socket.non_blocking(true, error);
    if (error) return false;
    boost::beast::buffers_suffix<ConstBuffers> rest(buffers);
    bool written = true;
    while (boost::asio::buffer_size(rest) > 0) {
        const std::size_t sent = socket.write_some(rest, error);
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
            if (platform::waitWritable(socket, static_cast<int>(stall.count()))) continue;
            // Given up: the close that follows resets the connection instead of leaving the
            // system to deliver the unread bytes to a client that takes none.
            socket.set_option(boost::asio::socket_base::linger(true, 0), error);
            written = false;
            break;
        }
        if (error) {
            written = false;
            break;
        }
        rest.consume(sent);
    }
    socket.non_blocking(false, error);
    return written;
}
