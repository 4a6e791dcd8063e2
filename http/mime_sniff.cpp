/*
 * Tells a content type from the first bytes of some data. The tests run from the most specific to
 * the most general: HTML tags and the XML opening after leading blanks, then fixed signatures at
 * the very first byte, then MP4, and last whether the bytes could be text. The first match wins,
 * so the order of the tests is part of the result.
 */
#include "http/mime_sniff.hpp"

#include <array>
#include <cstdint>

namespace {

bool isWhitespace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

bool isTagEnd(unsigned char c) { return c == ' ' || c == '>'; }

// Folds ASCII letters only and does not depend on the locale.
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

std::string_view skipWhitespace(std::string_view data) {
    std::size_t i = 0;
    while (i < data.size() && isWhitespace(static_cast<unsigned char>(data[i]))) ++i;
    return data.substr(i);
}

// An HTML tag signature: letters compared without case, then a blank or ">".
bool matchesHtml(std::string_view data, std::string_view tag) {
    // The extra byte is the one that must end the tag. Without it "<abbr>" would match "<A"; here
    // the "b" after it rules it out. Only the data is folded, so tags in the table must be in
    // capitals.
    if (data.size() < tag.size() + 1) return false;
    for (std::size_t i = 0; i < tag.size(); ++i)
        if (upper(static_cast<unsigned char>(data[i])) != static_cast<unsigned char>(tag[i])) return false;
    return isTagEnd(static_cast<unsigned char>(data[tag.size()]));
}

// Exact prefix, where '?' in the pattern matches any byte.
bool matchesMasked(std::string_view data, std::string_view pattern) {
    if (data.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && data[i] != pattern[i]) return false;
    return true;
}

bool isMp4(std::string_view data) {
    if (data.size() < 12) return false;
    // The box size is big-endian: bytes 00 00 00 18 give 24. The casts to unsigned char keep bytes
    // from 0x80 up from being sign-extended into the higher bits.
    std::uint32_t boxSize = (static_cast<std::uint32_t>(static_cast<unsigned char>(data[0])) << 24) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(data[1])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(data[2])) << 8) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[3]));
    // The box must lie wholly inside the data, which keeps the reads below in range. The data was
    // already cut to sniffLength, so a longer box is not recognised.
    if (boxSize % 4 != 0 || data.size() < boxSize || data.substr(4, 4) != "ftyp") return false;
    // Steps over the four-byte brands: a box of 24 bytes is checked at 8, 16 and 20. Three letters
    // are compared, so "mp41" and "mp42" both count.
    for (std::size_t at = 8; at + 3 <= boxSize; at += 4) {
        if (at == 12) continue;  // the minor version
        if (data.substr(at, 3) == "mp4") return true;
    }
    return false;
}

bool hasBinaryByte(std::string_view data) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, and so do bytes
    // from 0x80 up, as UTF-8 needs. The unsigned type matters: as negative values those high bytes
    // would count as below 0x08.
    for (unsigned char c : data)
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return true;
    return false;
}

struct Signature {
    std::string_view prefix;
    std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix keeps the NUL bytes inside a pattern. Built from a plain literal, a view would
// stop at the first NUL, and a pattern that starts with one would be empty and match everything. A
// "?" in a pattern stands for any byte, so it cannot ask for a real question mark.
const std::array exactSignatures{
    Signature{"%PDF-"sv, "application/pdf"sv},
    Signature{"%!PS-Adobe-"sv, "application/postscript"sv},
    Signature{"\xFE\xFF"sv, "text/plain; charset=utf-16be"sv},
    Signature{"\xFF\xFE"sv, "text/plain; charset=utf-16le"sv},
    Signature{"\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"sv},
    Signature{"\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Signature{"\x00\x00\x02\x00"sv, "image/x-icon"sv},
    Signature{"BM"sv, "image/bmp"sv},
    Signature{"GIF87a"sv, "image/gif"sv},
    Signature{"GIF89a"sv, "image/gif"sv},
    Signature{"RIFF????WEBPVP"sv, "image/webp"sv},
    Signature{"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"sv},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{"FORM????AIFF"sv, "audio/aiff"sv},
    Signature{"ID3"sv, "audio/mpeg"sv},
    Signature{"OggS\x00"sv, "application/ogg"sv},
    Signature{"MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
    Signature{"RIFF????AVI "sv, "video/avi"sv},
    Signature{"RIFF????WAVE"sv, "audio/wave"sv},
    Signature{"\x1A\x45\xDF\xA3"sv, "video/webm"sv},
    Signature{"\x00\x01\x00\x00"sv, "font/ttf"sv},
    Signature{"OTTO"sv, "font/otf"sv},
    Signature{"ttcf"sv, "font/collection"sv},
    Signature{"wOFF"sv, "font/woff"sv},
    Signature{"wOF2"sv, "font/woff2"sv},
    Signature{"\x1F\x8B\x08"sv, "application/x-gzip"sv},
    Signature{"PK\x03\x04"sv, "application/zip"sv},
    Signature{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
    Signature{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
    Signature{"\x00\x61\x73\x6D"sv, "application/wasm"sv},
};

const std::array htmlTags{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv,
    "<A"sv,             "<STYLE"sv, "<TITLE"sv, "<B"sv,     "<BODY"sv,   "<BR"sv, "<P"sv,   "<!--"sv,
};

}  // namespace

// The returned view points to a string literal, so it outlives the data. Empty data matches no
// signature and has no binary byte, so it comes out as plain text.
std::string_view sniffContentType(std::string_view data) {
    if (data.size() > sniffLength) data = data.substr(0, sniffLength);
    std::string_view trimmed = skipWhitespace(data);
    for (auto tag : htmlTags)
        if (matchesHtml(trimmed, tag)) return "text/html; charset=utf-8";
    if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
    // Compared with the untrimmed data, so "%PDF-" after a blank is not taken for a PDF.
    for (const auto& signature : exactSignatures)
        if (matchesMasked(data, signature.prefix)) return signature.type;
    if (isMp4(data)) return "video/mp4";
    if (!hasBinaryByte(data)) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}
