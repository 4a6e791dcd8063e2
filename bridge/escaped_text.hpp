#pragma once
// A long text kept in the form it is sent: escaped for a JSON string, in pieces of
// bounded size. The model's answer is held this way while it streams in, so it is
// held once, escaped once, and never copied whole (a growing string would be
// copied at each doubling, and escaping it at the end would hold it twice).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class EscapedText {
public:
    // Appends whole UTF-8 text (each decoded JSON string is).
    void append(std::string_view text);
    bool empty() const { return pieces_.empty(); }
    // The bytes held, escaped.
    std::size_t size() const { return size_; }
    // The escaped pieces, to be sent one after another.
    std::vector<std::string>& pieces() { return pieces_; }
    // All pieces joined: for short texts and checks.
    std::string joined() const;

    static constexpr std::size_t pieceBytes = 64 * 1024;

private:
    std::vector<std::string> pieces_;
    std::size_t size_ = 0;
};
