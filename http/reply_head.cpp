#include "http/reply_head.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

namespace http = boost::beast::http;

std::optional<std::string> directReplyHead(const RawRequest& raw, const Reply& reply, bool keepAlive,
                                           std::uint64_t contentLength) {
    if (raw.version() != 11) return std::nullopt;
    const http::status status = http::int_to_status(reply.status);
    const auto kind = http::to_status_class(status);
    if (status == http::status::unknown || kind == http::status_class::informational ||
        status == http::status::no_content || status == http::status::not_modified)
        return std::nullopt;
    std::size_t size = 64;
    for (const auto& [name, value] : reply.headers()) {
        if (boost::beast::iequals(name, "Connection") || boost::beast::iequals(name, "Content-Length") ||
            boost::beast::iequals(name, "Transfer-Encoding"))
            return std::nullopt;
        size += name.size() + value.size() + 4;
    }
    const auto reason = http::obsolete_reason(status);
    std::string head;
    head.reserve(size + reason.size());
    head += "HTTP/1.1 ";
    head += std::to_string(reply.status);
    head += ' ';
    head.append(reason.data(), reason.size());
    head += "\r\n";
    for (const auto& [name, value] : reply.headers()) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!keepAlive) head += "Connection: close\r\n";
    head += "Content-Length: ";
    head += std::to_string(contentLength);
    head += "\r\n\r\n";
    return head;
}
