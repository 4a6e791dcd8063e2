#pragma once
// The one request and reply shape every route handler works with.
#include <boost/beast/http/message.hpp>
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "http/request_body.hpp"

namespace platform {
class StreamedFile;
}

// The head as parsed; the body is filled in only once the request has been admitted.
using RawRequest = boost::beast::http::request<RequestBody>;

struct Request {
    const RawRequest& raw;
    std::string method;  // exactly as sent, letter case kept
    std::string path;    // percent-decoded path of the target
    std::string query;   // raw query text, without "?"
    // True once the client has closed its connection; long-running handlers poll it.
    std::function<bool()> clientGone;
    // False on the event loop (a route that tries there first): the handler answers only
    // if it can without waiting, and sets Reply::wouldBlock otherwise.
    bool mayBlock = true;

    std::string_view header(std::string_view name) const;
    // Every value of a header that may come more than once.
    std::vector<std::string_view> values(std::string_view name) const;
    const std::string& body() const { return raw.body().bytes; }
};

// Sends one piece of a reply body that is produced while it goes out; false once
// the client can no longer be written to.
using BodyWriter = std::function<bool(std::string_view)>;
// A body produced while it is sent (chunked), for output that must reach the
// client as it comes.
using ProducedBody = std::function<void(const BodyWriter&)>;
// A large text made in pieces, sent one after another with its whole length known.
using TextPieces = std::vector<std::string>;

// Where one header's line ("Name: value\r\n") is in a reply's header lines.
struct HeaderSpan {
    std::uint32_t at;
    std::uint32_t nameSize;
    std::uint32_t valueSize;
};

// A reply's headers, in the order set: (name, value) pairs.
class HeaderLines {
public:
    using Header = std::pair<std::string_view, std::string_view>;
    class iterator {
    public:
        iterator(std::string_view text, const HeaderSpan* span) : text_(text), span_(span) {}
        Header operator*() const {
            return {text_.substr(span_->at, span_->nameSize), text_.substr(span_->at + span_->nameSize + 2, span_->valueSize)};
        }
        iterator& operator++() {
            ++span_;
            return *this;
        }
        bool operator==(const iterator& other) const { return span_ == other.span_; }

    private:
        std::string_view text_;
        const HeaderSpan* span_;
    };
    HeaderLines(std::string_view text, const HeaderSpan* first, const HeaderSpan* last)
        : text_(text), first_(first), last_(last) {}
    iterator begin() const { return {text_, first_}; }
    iterator end() const { return {text_, last_}; }

private:
    std::string_view text_;
    const HeaderSpan* first_;
    const HeaderSpan* last_;
};

struct Reply {
    unsigned status = 200;
    // Text made for this reply; bytes carried inside the program (served straight
    // from its memory); a large file, sent from the file cache to the socket; bytes
    // produced while they go out; or a large text made in pieces.
    std::variant<std::string, std::string_view, std::shared_ptr<platform::StreamedFile>, ProducedBody, TextPieces>
        body;
    // A handler that answered nothing (its client went away) sends no reply.
    bool dropConnection = false;
    // Asked not to block, the handler could not answer without: it runs again on the pool.
    bool wouldBlock = false;

    // Sets a header, replacing any earlier value of the same name. A line break or NUL
    // in the name or the value is dropped: no text from a request can ever end a header
    // line. Names are header tokens (no ":").
    void setHeader(std::string_view name, std::string_view value);
    void removeHeader(std::string_view name);
    std::optional<std::string_view> findHeader(std::string_view name) const;
    // In the order set.
    HeaderLines headers() const {
        return {headerText_, headerSpans_.data(), headerSpans_.data() + headerSpans_.size()};
    }
    // The same, as the lines of a head ("Name: value\r\n" each).
    std::string_view headerText() const { return headerText_; }
    std::size_t bodySize() const;
    // The bytes a content type can be told from (none for a streamed file, the first
    // piece of a text in pieces).
    std::string_view bodyBytes() const;

private:
    HeaderSpan* spanOf(std::string_view name);
    const HeaderSpan* spanOf(std::string_view name) const;

    // The headers kept as the lines they are sent as, so that a reply's head costs one
    // allocation and its lines go out as they are; where each is, to find it by name.
    std::string headerText_;
    boost::container::small_vector<HeaderSpan, 10> headerSpans_;
};
