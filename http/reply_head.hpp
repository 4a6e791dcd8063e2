#pragma once
// The head of a reply whose length is known, made without copying its header lines.
#include <boost/asio/buffer.hpp>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "http/http_types.hpp"

// The same bytes Beast writes for the reply: its status line, its header lines as the
// reply holds them, and the lines that frame it, in buffers to send in one write with
// the body. Nothing for the rarer replies whose head Beast's own rules shape: another
// version than 1.1, a status without a known reason or one that carries no body, a
// header of the reply that frames the body or the connection itself.
class DirectReplyHead {
public:
    std::array<boost::asio::const_buffer, 3> buffers() const {
        return {boost::asio::buffer(start_, startSize_), boost::asio::buffer(lines_.data(), lines_.size()),
                boost::asio::buffer(end_, endSize_)};
    }
    std::string text() const;

private:
    friend std::optional<DirectReplyHead> directReplyHead(const RawRequest&, const Reply&, bool, std::uint64_t);
    char start_[80];
    std::size_t startSize_ = 0;
    std::string_view lines_;  // the reply's own: valid while it is
    char end_[80];
    std::size_t endSize_ = 0;
};

std::optional<DirectReplyHead> directReplyHead(const RawRequest& raw, const Reply& reply, bool keepAlive,
                                               std::uint64_t contentLength);
