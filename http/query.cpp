#include "http/query.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

namespace {

std::optional<std::string> formDecode(std::string_view text) {
    auto checked = boost::urls::make_pct_string_view(text);
    if (checked.has_error()) return std::nullopt;
    boost::urls::encoding_opts options;
    options.space_as_plus = true;
    return checked->decode(options);
}

}  // namespace

std::optional<std::string> firstQueryValue(std::string_view query, std::string_view key) {
    std::optional<std::string> found;
    eachQueryValue(query, key, [&found](std::string value) {
        found = std::move(value);
        return false;
    });
    return found;
}

void eachQueryValue(std::string_view query, std::string_view key, const std::function<bool(std::string)>& take) {
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto equals = pair.find('=');
        auto name = formDecode(pair.substr(0, equals));
        if (!name || *name != key) continue;
        auto value = formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (value && !take(std::move(*value))) return;
    }
}

std::string percentEncode(std::string_view text, std::string_view alsoPlain) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || alsoPlain.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}
