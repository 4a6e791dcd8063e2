/*
 * Turns a Range header into an offset and a length within a body of known size. The text is split
 * at its first dash: an empty left side asks for the end of the body, otherwise the left number is
 * the start. Ranges that lie wholly outside the body are told apart from unreadable ones, which
 * fall back to the whole.
 */
#include "server/byte_range.hpp"

#include <charconv>

namespace {

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Takes digits only, so a sign or inner blank fails; a number too large for 64 bits fails too
// instead of wrapping.
bool readNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

ByteRange parseByteRange(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    if (header.empty() || !header.starts_with("bytes=")) return whole;
    std::string_view spec = trimBlanks(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return whole;
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view startText = trimBlanks(spec.substr(0, dash));
    std::string_view endText = trimBlanks(spec.substr(dash + 1));
    ByteRange range;
    range.kind = ByteRange::Kind::Part;
    if (startText.empty()) {
        // "-n": the last n bytes.
        std::uint64_t suffix;
        if (!readNumber(endText, suffix)) return whole;
        if (suffix == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
        // With size 200, "-500" becomes first 0 and length 200.
        if (suffix > size) suffix = size;
        range.first = size - suffix;
        range.length = suffix;
        if (size == 0) return {ByteRange::Kind::Unsatisfiable, 0, 0};
        return range;
    }
    std::uint64_t first;
    if (!readNumber(startText, first)) return whole;
    // Also catches size 0, so size - 1 below cannot wrap.
    if (first >= size) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    std::uint64_t last = size - 1;
    if (!endText.empty()) {
        if (!readNumber(endText, last)) return whole;
        if (last < first) return whole;
        if (last >= size) last = size - 1;
    }
    range.first = first;
    // Both ends are inclusive: "150-999" of 200 bytes gives last 199 and length 50.
    range.length = last - first + 1;
    return range;
}
