#include "bridge/escaped_text.hpp"

#include "http/json_writer.hpp"

void EscapedText::append(std::string_view text) {
    if (text.empty()) return;
    if (pieces_.empty() || pieces_.back().size() >= pieceBytes) {
        pieces_.emplace_back();
        // A delta is small: it fits in the room left without moving the piece.
        pieces_.back().reserve(pieceBytes + pieceBytes / 4);
    }
    const std::size_t before = pieces_.back().size();
    appendJsonEscaped(pieces_.back(), text);
    size_ += pieces_.back().size() - before;
}

std::string EscapedText::joined() const {
    std::string out;
    for (const auto& piece : pieces_) out += piece;
    return out;
}
