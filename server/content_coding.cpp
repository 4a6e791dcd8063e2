/*
 * Decides from an Accept-Encoding value whether a reply may be gzipped. The list is cut at commas,
 * each item's name is compared, and what follows its first semicolon goes to weightAboveZero. The
 * helpers work on views into the caller's text and copy none of it.
 */
#include "server/content_coding.hpp"

#include <optional>

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Only a is folded to lower case, so b must already be given in it.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// The weight of one list item's parameters: true for "above zero" (no "q" means 1).
// A malformed weight refuses the coding rather than guess.
bool weightAboveZero(std::string_view parameters) {
    while (!parameters.empty()) {
        auto semicolon = parameters.find(';');
        std::string_view parameter = trim(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        // Other parameters are passed over; the first q found decides.
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') continue;
        std::string_view value = trim(parameter.substr(2));
        if (value.empty() || (value[0] != '0' && value[0] != '1')) return false;
        bool nonZero = value[0] == '1';
        // Five characters leave room for three decimals: "0.001" gives true, "0.000" gives false
        // and "0.0001" is refused.
        if (value.size() > 1) {
            if (value[1] != '.' || value.size() > 5) return false;
            for (char digit : value.substr(2)) {
                if (digit < '0' || digit > '9') return false;
                if (digit != '0') nonZero = true;
            }
        }
        return nonZero;
    }
    return true;
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    // Kept apart so that a named coding beats "*" in either order: "gzip;q=0, *" gives false
    // although the wildcard would allow it. Once either gzip name has a weight above zero, named
    // stays true, while a later "*" replaces an earlier one.
    std::optional<bool> named;
    std::optional<bool> any;
    while (!acceptEncoding.empty()) {
        auto comma = acceptEncoding.find(',');
        std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        auto semicolon = item.find(';');
        std::string_view coding = trim(item.substr(0, semicolon));
        std::string_view parameters = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
        if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip"))
            named = named.value_or(false) || weightAboveZero(parameters);
        else if (coding == "*")
            any = weightAboveZero(parameters);
    }
    return named.value_or(any.value_or(false));
}
