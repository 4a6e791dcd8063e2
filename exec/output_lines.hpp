#pragma once
// A command's output as JSON lines: {"output":"..."} for each piece as it comes,
// then {"exit":"..."}. Output is cut wherever the pipe delivered it, which may be
// inside a UTF-8 character: those bytes wait for the next piece, so a character
// is never split into two replacement marks.
#include <string>
#include <string_view>

class OutputLines {
public:
    // The line for a piece of output; empty when nothing whole is left to send yet.
    std::string piece(std::string_view bytes);
    // Whatever was held back, then the exit line (exitText empty: the command succeeded).
    std::string finish(std::string_view exitText);

private:
    std::string held_;
};

// Where a UTF-8 character that the text's end cuts short begins; text.size() when none
// is. Escaping text cut there, piece by piece, is the same as escaping it whole.
std::size_t wholeCharactersIn(std::string_view text);
