/*
 * Sends one prepared request over a kept-open loopback connection and measures the reply's body
 * without storing it. The constructor only builds the request text; once() connects when fd_ is
 * -1, sends, collects the head, then counts the body by chunks or by Content-Length. A failed
 * receive closes the socket and resets fd_, so the following call starts on a new connection. Each
 * reply has to be consumed exactly to its end, because the next one begins at the next byte of the
 * same stream.
 */
#include "http_probe.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error return instead of a SIGPIPE that would end the process.
        ssize_t put = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

// The caller owns the returned descriptor. A refused connection is an ordinary result here, which
// lets startAgent poll; only a failure to create the socket throws.
int tryConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    // Without this, Nagle's algorithm could hold back a small segment until an earlier one is
    // acknowledged, which would show up in the timings.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

HttpProbe::HttpProbe(int port, const std::string& method, const std::string& target, const std::string& body)
    : port_(port) {
    request_ = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The agent's token, when the run gave it one, goes with every request (nginx ignores it).
    if (const char* token = std::getenv("VANTREL_BENCH_TOKEN"))
        request_ += std::string("X-Vantrel-Token: ") + token + "\r\n";
    // An empty POST still announces a length of 0. A GET gets no length line, so it must be given
    // no body.
    if (method != "GET") {
        request_ += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request_ += "\r\n";
    request_ += body;
}

HttpProbe::~HttpProbe() { closeNow(); }

// Overwrites fd_, so it may be called only while no connection is open.
void HttpProbe::connectNow() {
    fd_ = tryConnect(port_);
    if (fd_ < 0) throw std::runtime_error("connect to port " + std::to_string(port_) + ": " + std::strerror(errno));
}

void HttpProbe::closeNow() {
    if (fd_ >= 0) close(fd_);
    // The reset makes a second call harmless and tells once() to reconnect.
    fd_ = -1;
}

// A body sent in chunks (a hexadecimal size line, the bytes, CRLF; size 0 ends it);
// returns its length. `pending` holds what already came after the head.
std::size_t HttpProbe::readChunked(std::string pending) {
    static thread_local std::vector<char> buffer(1 << 18);
    // Receives at most `most` bytes into the shared buffer, so the caller decides how far into the
    // stream it goes.
    auto more = [&](std::size_t most) {
        ssize_t got;
        do {
            got = recv(fd_, buffer.data(), std::min(buffer.size(), most), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            closeNow();
            throw std::runtime_error("connection closed inside a chunked reply");
        }
        return static_cast<std::size_t>(got);
    };
    std::size_t length = 0;
    for (;;) {
        std::size_t lineEnd;
        while ((lineEnd = pending.find("\r\n")) == std::string::npos) pending.append(buffer.data(), more(64));
        // strtoull stops at the first character that is not a hex digit, so the CR or a chunk
        // extension ends the number: "1a\r\n" gives 26.
        const std::size_t size = std::strtoull(pending.c_str(), nullptr, 16);
        pending.erase(0, lineEnd + 2);
        // For "5\r\nhello\r\n0\r\n\r\n" the first pass skips 7 bytes and adds 5; the second reads
        // size 0, skips the final CRLF and returns 5.
        std::size_t skip = size + 2;  // the bytes and their CRLF (the last chunk's: the empty trailer)
        const std::size_t fromPending = std::min(skip, pending.size());
        pending.erase(0, fromPending);
        skip -= fromPending;
        while (skip > 0) skip -= more(skip);
        length += size;
        if (size == 0) return length;
    }
}

std::size_t HttpProbe::once() {
    if (fd_ < 0) connectNow();
    sendAll(fd_, request_);

    static thread_local std::vector<char> buffer(1 << 18);
    std::string head;
    std::size_t headEnd = std::string::npos;
    std::size_t extra = 0;  // body bytes that came with the head
    while (headEnd == std::string::npos) {
        ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            closeNow();
            throw std::runtime_error("connection closed before the reply's head");
        }
        head.append(buffer.data(), static_cast<std::size_t>(got));
        // Searching the whole head again finds a blank line that was split between two receives.
        headEnd = head.find("\r\n\r\n");
        if (headEnd != std::string::npos) extra = head.size() - headEnd - 4;
    }
    std::string early = head.substr(headEnd + 4);  // body bytes that came with the head
    head.resize(headEnd);
    const std::string fields = lowered(head);
    // In "HTTP/1.1 200 OK" the code starts at offset 9. A shorter head counts as status 0 and so
    // fails the 2xx check.
    const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    if (fields.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
        const std::size_t length = readChunked(std::move(early));
        // The status is judged after the body is consumed, so an error reply leaves nothing unread
        // for the next request to trip over.
        if (status < 200 || status > 299) throw std::runtime_error("status " + std::to_string(status) + ": " + head);
        return length;
    }
    auto lengthAt = fields.find("\r\ncontent-length:");
    if (lengthAt == std::string::npos) {
        closeNow();
        throw std::runtime_error("reply without Content-Length: " + head);
    }
    // 17 is the length of "\r\ncontent-length:"; the leading CRLF in the search makes the name
    // match only at the start of a line.
    const std::size_t length = std::strtoull(fields.c_str() + lengthAt + 17, nullptr, 10);
    std::size_t have = extra;
    while (have < length) {
        ssize_t got = recv(fd_, buffer.data(), std::min(buffer.size(), length - have), 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            closeNow();
            throw std::runtime_error("connection closed inside the reply's body");
        }
        have += static_cast<std::size_t>(got);
    }
    // The server ends this connection after the reply, so dropping it now makes the next call open
    // a new one.
    if (fields.find("\r\nconnection: close") != std::string::npos) closeNow();
    if (status < 200 || status > 299) throw std::runtime_error("status " + std::to_string(status) + ": " + head);
    return length;
}
