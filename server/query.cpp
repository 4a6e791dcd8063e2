#include "server/query.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

namespace {

// Gives nothing for a broken escape; "a+b%2Bc" becomes "a b+c".
std::optional<std::string> formDecode(std::string_view text) {
    auto checked = boost::urls::make_pct_string_view(text);
    if (checked.has_error()) return std::nullopt;
    boost::urls::encoding_opts options;
    options.space_as_plus = true;
    return checked->decode(options);
}

}  // namespace

std::optional<std::string> firstQueryValue(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto equals = pair.find('=');
        auto name = formDecode(pair.substr(0, equals));
        // Names are compared after decoding, so "%61=1" matches the key "a".
        if (!name || *name != key) continue;
        // A key without "=" has an empty value. With "a=%zz&a=2" the first pair does not decode,
        // so the search goes on and gives "2".
        auto value = formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (value) return value;
    }
    return std::nullopt;
}
