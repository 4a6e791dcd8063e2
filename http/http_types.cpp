#include "http/http_types.hpp"

#include <boost/beast/core/string.hpp>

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

void Reply::setHeader(std::string_view name, std::string_view value) {
    std::string safe(value);
    std::erase_if(safe, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    for (auto& header : headers_) {
        if (sameName(header.first, name)) {
            header.second = std::move(safe);
            return;
        }
    }
    if (headers_.empty()) headers_.reserve(8);  // a reply's usual count, without regrowing on the way
    headers_.emplace_back(std::string(name), std::move(safe));
}

void Reply::removeHeader(std::string_view name) {
    std::erase_if(headers_, [&](const auto& header) { return sameName(header.first, name); });
}

const std::string* Reply::findHeader(std::string_view name) const {
    for (const auto& header : headers_)
        if (sameName(header.first, name)) return &header.second;
    return nullptr;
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
