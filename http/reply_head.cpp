/*
 * Builds the head of a fixed-length HTTP/1.1 reply in two small arrays placed around a view of the
 * reply's own header lines. directReplyHead first turns away replies it does not frame, and its
 * caller then lets Beast write them. The rest is filled in through put and putNumber, which
 * advance the size only on success, so a head that does not fit is given up whole, never cut
 * short.
 */
#include "http/reply_head.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>
#include <charconv>

namespace http = boost::beast::http;

namespace {

// Appends `text` at `size` in `out` when it fits.
template <std::size_t N>
bool put(char (&out)[N], std::size_t& size, std::string_view text) {
    // The subtraction cannot wrap: size starts at 0 and never passes N.
    if (text.size() > N - size) return false;
    text.copy(out + size, text.size());
    size += text.size();
    return true;
}

template <std::size_t N>
bool putNumber(char (&out)[N], std::size_t& size, std::uint64_t number) {
    auto [end, error] = std::to_chars(out + size, out + N, number);
    if (error != std::errc()) return false;
    size = static_cast<std::size_t>(end - out);
    return true;
}

}  // namespace

std::string DirectReplyHead::text() const {
    std::string head(start_, startSize_);
    head += lines_;
    head.append(end_, endSize_);
    return head;
}

std::optional<DirectReplyHead> directReplyHead(const RawRequest& raw, const Reply& reply, bool keepAlive,
                                               std::uint64_t contentLength) {
    if (raw.version() != 11) return std::nullopt;
    // A code Beast does not list becomes unknown, which has no reason phrase to write.
    const http::status status = http::int_to_status(reply.status);
    const auto kind = http::to_status_class(status);
    if (status == http::status::unknown || kind == http::status_class::informational ||
        status == http::status::no_content || status == http::status::not_modified)
        return std::nullopt;
    for (const auto& [name, value] : reply.headers()) {
        if (boost::beast::iequals(name, "Connection") || boost::beast::iequals(name, "Content-Length") ||
            boost::beast::iequals(name, "Transfer-Encoding"))
            return std::nullopt;
    }
    const auto reason = http::obsolete_reason(status);
    DirectReplyHead head;
    head.lines_ = reply.headerText();
    // The operands run in wire order and stop at the first that does not fit. Status 200 kept
    // alive with length 5 puts 17 bytes in start_ and 21 in end_.
    const bool fits = put(head.start_, head.startSize_, "HTTP/1.1 ") &&
                      putNumber(head.start_, head.startSize_, reply.status) &&
                      put(head.start_, head.startSize_, " ") &&
                      put(head.start_, head.startSize_, std::string_view(reason.data(), reason.size())) &&
                      put(head.start_, head.startSize_, "\r\n") &&
                      (keepAlive || put(head.end_, head.endSize_, "Connection: close\r\n")) &&
                      put(head.end_, head.endSize_, "Content-Length: ") &&
                      putNumber(head.end_, head.endSize_, contentLength) &&
                      put(head.end_, head.endSize_, "\r\n\r\n");
    if (!fits) return std::nullopt;
    return head;
}
