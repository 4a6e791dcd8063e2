/*
 * Looks up request headers and keeps a reply's headers as one ready-to-send text with an index of
 * spans into it. Setting or removing a header edits the text and then shifts the offsets of the
 * spans behind it, so text and index must always change together. Spans stand in the same order as
 * their lines, which is what makes that shift correct. The body functions give one answer for the
 * different kinds of body a reply can hold.
 */
#include "http/http_types.hpp"

#include <boost/beast/core/string.hpp>
#include <cstring>
#include <utility>

#include "platform/streamed_file.hpp"

namespace {
bool sameName(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }
}  // namespace

// The view points into the raw request. A missing header and one with an empty value both come
// back empty; values() tells them apart, since a missing one gives no entry.
std::string_view Request::header(std::string_view name) const {
    auto found = raw.find(name);
    if (found == raw.end()) return {};
    return found->value();
}

std::vector<std::string_view> Request::values(std::string_view name) const {
    std::vector<std::string_view> found;
    auto [first, last] = raw.equal_range(name);
    for (auto it = first; it != last; ++it) found.push_back(it->value());
    return found;
}

// Compares lengths first, so most names are ruled out without reading the text. The pointer is
// good only until a span is added or removed.
const HeaderSpan* Reply::spanOf(std::string_view name) const {
    for (const auto& span : headerSpans_)
        if (span.nameSize == name.size() && sameName(std::string_view(headerText_).substr(span.at, span.nameSize), name))
            return &span;
    return nullptr;
}

HeaderSpan* Reply::spanOf(std::string_view name) {
    return const_cast<HeaderSpan*>(std::as_const(*this).spanOf(name));
}

namespace {
// Inserts `text` without line breaks or NULs at `at` in `out`; how many bytes it put.
std::uint32_t insertSafe(std::string& out, std::size_t at, std::string_view text) {
    // Values are mostly plain: three vectorised scans are cheaper than one by byte.
    const bool breaks = !text.empty() && (std::memchr(text.data(), '\r', text.size()) ||
                                          std::memchr(text.data(), '\n', text.size()) ||
                                          std::memchr(text.data(), '\0', text.size()));
    // The quick path covers only plain text put at the end. A value replaced in the middle takes
    // the loop, which inserts it in one pass when there is nothing to cut.
    if (!breaks && at == out.size()) {
        out.append(text);
        return static_cast<std::uint32_t>(text.size());
    }
    std::size_t put = 0;
    while (!text.empty()) {
        // The length 3 is needed for the NUL to belong to the set. "a\r\nb" is cut at 1, then at
        // 0, and leaves "ab" with a count of 2.
        const auto cut = text.find_first_of(std::string_view("\r\n\0", 3));
        const std::string_view kept = text.substr(0, cut);
        out.insert(at + put, kept);
        put += kept.size();
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    }
    return static_cast<std::uint32_t>(put);
}
}  // namespace

void Reply::setHeader(std::string_view name, std::string_view value) {
    if (HeaderSpan* span = spanOf(name)) {
        // The 2 is the ": " between name and value. If "Vary: Origin" at 0 gets a value of 9 bytes
        // instead of 6, the next line moves from 14 to 14 - 6 + 9 = 17.
        const std::size_t valueAt = span->at + span->nameSize + 2;
        headerText_.erase(valueAt, span->valueSize);
        const std::uint32_t was = span->valueSize;
        span->valueSize = insertSafe(headerText_, valueAt, value);
        // The lines after it move with its new length.
        for (auto* later = span + 1; later != headerSpans_.data() + headerSpans_.size(); ++later)
            later->at = later->at - was + span->valueSize;
        return;
    }
    if (headerText_.empty()) headerText_.reserve(512);  // a reply's usual headers, without regrowing
    HeaderSpan span{static_cast<std::uint32_t>(headerText_.size()), 0, 0};
    span.nameSize = insertSafe(headerText_, headerText_.size(), name);
    headerText_ += ": ";
    span.valueSize = insertSafe(headerText_, headerText_.size(), value);
    headerText_ += "\r\n";
    headerSpans_.push_back(span);
}

void Reply::removeHeader(std::string_view name) {
    while (HeaderSpan* span = spanOf(name)) {
        // The 4 counts ": " and the line end: "Vary: Origin" takes 4 + 6 + 4 = 14 bytes.
        const std::uint32_t size = span->nameSize + span->valueSize + 4;
        headerText_.erase(span->at, size);
        for (auto* later = span + 1; later != headerSpans_.data() + headerSpans_.size(); ++later) later->at -= size;
        // Erasing moves the later spans down, so the pointer is stale from here on and the loop
        // looks the name up afresh.
        headerSpans_.erase(headerSpans_.begin() + (span - headerSpans_.data()));
    }
}

std::optional<std::string_view> Reply::findHeader(std::string_view name) const {
    const HeaderSpan* span = spanOf(name);
    if (!span) return std::nullopt;
    return std::string_view(headerText_).substr(span->at + span->nameSize + 2, span->valueSize);
}

std::size_t Reply::bodySize() const {
    if (auto* streamed = std::get_if<std::shared_ptr<platform::StreamedFile>>(&body))
        return static_cast<std::size_t>((*streamed)->size());
    if (auto* pieces = std::get_if<TextPieces>(&body)) {
        std::size_t size = 0;
        for (const auto& piece : *pieces) size += piece.size();
        return size;
    }
    // A produced body ends here with 0, since its length is not known before it is sent; 0
    // therefore does not prove that the reply has no body.
    return bodyBytes().size();
}

std::string_view Reply::bodyBytes() const {
    if (auto* text = std::get_if<std::string>(&body)) return *text;
    if (auto* carried = std::get_if<std::string_view>(&body)) return *carried;
    if (auto* pieces = std::get_if<TextPieces>(&body); pieces && !pieces->empty()) return pieces->front();
    return {};
}
