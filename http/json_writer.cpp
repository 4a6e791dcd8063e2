#include "http/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

const char hexDigits[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    out.push_back(hexDigits[(code >> 12) & 0xF]);
    out.push_back(hexDigits[(code >> 8) & 0xF]);
    out.push_back(hexDigits[(code >> 4) & 0xF]);
    out.push_back(hexDigits[code & 0xF]);
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t validSequenceLength(std::string_view text, std::size_t i) {
    // The index i must be inside the text. Each branch tests how many bytes are left before it
    // reads a later one, so a sequence cut off by the end of the text gives 0 and is not read
    // past.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t left = text.size() - i;
    auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(i + 1) || !continuation(i + 2)) return 0;
        unsigned char second = byte(i + 1);
        if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
        if (lead == 0xED && second > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
        unsigned char second = byte(i + 1);
        if (lead == 0xF0 && second < 0x90) return 0;  // overlong
        if (lead == 0xF4 && second > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    // Stray continuation bytes, C0 and C1 (overlong forms) and F5 and above cannot start a
    // sequence.
    return 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    appendJsonEscaped(out, text);
    out.push_back('"');
}

// Copies unchanged bytes in runs: plainStart marks where the pending run begins, and each escape
// flushes it first, then restarts it behind the escaped bytes. For "a<b" this appends "a", the
// escape, and at the end "b". The text must not point into out, whose bytes may move as it grows.
void appendJsonEscaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    std::size_t plainStart = 0;
    auto flushPlain = [&] { out.append(text.data() + plainStart, i - plainStart); };
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
            ++i;
            continue;
        }
        if (c < 0x80) {
            flushPlain();
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: appendUnicodeEscape(out, c); break;
            }
            plainStart = ++i;
            continue;
        }
        std::size_t length = validSequenceLength(text, i);
        if (length == 0) {
            flushPlain();
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a broken sequence cannot swallow what follows it: E2 82
            // and then a quote gives two replacement characters and an escaped quote.
            plainStart = ++i;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 / E2 80 A9: valid JSON but line breaks to JavaScript.
        if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            flushPlain();
            // The mask above lets through A8 and A9 alone, so the difference is 0 or 1 and the
            // code is 2028 or 2029.
            appendUnicodeEscape(out, 0x2028u + (static_cast<unsigned char>(text[i + 2]) - 0xA8u));
            plainStart = i += 3;
            continue;
        }
        i += length;
    }
    flushPlain();
}

JsonWriter::JsonWriter(std::vector<std::string>& pieces, std::size_t pieceBytes)
    : pieces_(&pieces), pieceBytes_(pieceBytes) {
    pieces.emplace_back();
    // Room for the value that crosses the mark, so a piece is filled without being moved.
    pieces.back().reserve(pieceBytes + pieceBytes / 8);
    out_ = &pieces.back();
}

// The first mark is at least 1, because a mark of 0 would stay 0 when doubled and hand on empty
// text. With pieceBytes 65536 the marks are 4096, 8192, 16384, 32768, then 65536 for the rest.
JsonWriter::JsonWriter(std::string& out, std::size_t pieceBytes, std::function<bool(std::string_view)> full)
    : out_(&out), pieceBytes_(pieceBytes), handAt_(std::max<std::size_t>(1, pieceBytes / 16)), full_(std::move(full)) {
    out.reserve(pieceBytes + pieceBytes / 8);
}

void JsonWriter::nextPieceIfFull() {
    if (full_) {
        if (out_->size() < handAt_) return;
        if (!abandoned_) abandoned_ = !full_(*out_);
        // Emptied even after the reader has gone, so a writer that does not stop at once keeps its
        // memory bounded.
        out_->clear();
        handAt_ = std::min(pieceBytes_, handAt_ * 2);
        return;
    }
    if (out_->size() < pieceBytes_) return;
    pieces_->emplace_back();
    pieces_->back().reserve(pieceBytes_ + pieceBytes_ / 8);
    // Adding a piece may move the strings in the vector, so the pointer must be taken again.
    out_ = &pieces_->back();
}

void JsonWriter::beforeValue() {
    if (pieces_ || full_) nextPieceIfFull();
    // The comma was settled when the key was written, so the value after it takes none. In
    // {"a":1,"b":2} only the second key finds the flag set and writes one.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!hasMember_.empty()) {
        if (hasMember_.back()) out_->push_back(',');
        hasMember_.back() = true;
    }
}

// beforeValue must run before the push: it marks this object as a member of its parent, whose flag
// is still on top.
void JsonWriter::beginObject() {
    beforeValue();
    out_->push_back('{');
    hasMember_.push_back(false);
}

void JsonWriter::endObject() {
    out_->push_back('}');
    hasMember_.pop_back();
}

void JsonWriter::beginArray() {
    beforeValue();
    out_->push_back('[');
    hasMember_.push_back(false);
}

void JsonWriter::endArray() {
    out_->push_back(']');
    hasMember_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    beforeValue();
    appendJsonString(*out_, name);
    out_->push_back(':');
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    beforeValue();
    appendJsonString(*out_, text);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    *out_ += value ? "true" : "false";
}

void JsonWriter::integer(std::int64_t value) {
    beforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
    // No terminator is written; the end pointer gives the length.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_->append(digits, end);
}

void JsonWriter::null() {
    beforeValue();
    *out_ += "null";
}

void JsonWriter::members(std::initializer_list<JsonMember> members) {
    for (const JsonMember& member : members) {
        key(member.name);
        switch (member.kind) {
            case JsonMember::Kind::text: string(member.text); break;
            case JsonMember::Kind::boolean: boolean(member.integer != 0); break;
            case JsonMember::Kind::integer: integer(member.integer); break;
            case JsonMember::Kind::null: null(); break;
        }
    }
}

std::string jsonObjectLine(std::initializer_list<JsonMember> members) {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.members(members);
    writer.endObject();
    writer.endLine();
    return json;
}
