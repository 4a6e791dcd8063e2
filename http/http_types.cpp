#include "http/http_types.hpp"

#include <boost/beast/core/string.hpp>
#include <algorithm>
#include <tuple>

#include "platform/streamed_file.hpp"

namespace {
bool sameName(std::string_view a, std::string_view b) { return boost::beast::iequals(a, b); }
}  // namespace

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

void HeaderLines::iterator::take() {
    const auto lineEnd = rest_.find("\r\n");
    if (lineEnd == std::string_view::npos) {
        done_ = true;
        rest_ = rest_.substr(rest_.size());
        return;
    }
    const std::string_view line = rest_.substr(0, lineEnd);
    const auto colon = line.find(':');
    current_ = {line.substr(0, colon), line.substr(std::min(line.size(), colon + 2))};
    rest_.remove_prefix(lineEnd + 2);
}

std::pair<std::size_t, std::size_t> Reply::lineOf(std::string_view name) const {
    const std::string_view text = headerText_;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = text.find("\r\n", at) + 2;
        const std::size_t colon = text.find(':', at);
        if (colon < next && sameName(text.substr(at, colon - at), name)) return {at, next};
        at = next;
    }
    return {std::string::npos, std::string::npos};
}

namespace {
// Appends `text` without line breaks or NULs at `at` in `out`; the position after it.
std::size_t insertSafe(std::string& out, std::size_t at, std::string_view text) {
    while (!text.empty()) {
        const auto cut = text.find_first_of(std::string_view("\r\n\0", 3));
        const std::string_view kept = text.substr(0, cut);
        out.insert(at, kept);
        at += kept.size();
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    }
    return at;
}
}  // namespace

void Reply::setHeader(std::string_view name, std::string_view value) {
    auto [line, next] = lineOf(name);
    if (line != std::string::npos) {
        const std::size_t valueAt = headerText_.find(':', line) + 2;
        headerText_.erase(valueAt, next - 2 - valueAt);
        insertSafe(headerText_, valueAt, value);
        return;
    }
    if (headerText_.empty()) headerText_.reserve(512);  // a reply's usual headers, without regrowing
    insertSafe(headerText_, headerText_.size(), name);
    headerText_ += ": ";
    insertSafe(headerText_, headerText_.size(), value);
    headerText_ += "\r\n";
}

void Reply::removeHeader(std::string_view name) {
    for (auto [line, next] = lineOf(name); line != std::string::npos; std::tie(line, next) = lineOf(name))
        headerText_.erase(line, next - line);
}

std::optional<std::string_view> Reply::findHeader(std::string_view name) const {
    auto [line, next] = lineOf(name);
    if (line == std::string::npos) return std::nullopt;
    const std::size_t valueAt = headerText_.find(':', line) + 2;
    return std::string_view(headerText_).substr(valueAt, next - 2 - valueAt);
}

std::size_t Reply::bodySize() const {
    if (auto* streamed = std::get_if<std::shared_ptr<platform::StreamedFile>>(&body))
        return static_cast<std::size_t>((*streamed)->size());
    if (auto* pieces = std::get_if<TextPieces>(&body)) {
        std::size_t size = 0;
        for (const auto& piece : *pieces) size += piece.size();
        return size;
    }
    return bodyBytes().size();
}

std::string_view Reply::bodyBytes() const {
    if (auto* text = std::get_if<std::string>(&body)) return *text;
    if (auto* carried = std::get_if<std::string_view>(&body)) return *carried;
    if (auto* pieces = std::get_if<TextPieces>(&body); pieces && !pieces->empty()) return pieces->front();
    return {};
}
