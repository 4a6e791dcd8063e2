#include <gtest/gtest.h>

#include "http/console.hpp"

TEST(ConsoleText, ControlCharactersAreShownNotObeyed) {
    struct Case {
        const char* label;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text, line feeds and tabs kept", "⚡ Executing command: ls\tx\n", "⚡ Executing command: ls\tx\n"},
        {"a colour and a title change", "\x1b[31mred\x1b]0;owned\x07", "\\e[31mred\\e]0;owned\\x07"},
        {"a carriage return that would hide the line", "rm -rf ~\rls", "rm -rf ~\\rls"},
        {"backspace and delete", std::string("a\b\x7f", 3), "a\\x08\\x7f"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"a C1 control sequence introducer", "x\xc2\x9b" "2J", "x\\u009b2J"},
        {"other two-byte characters kept", "\xc2\xa9 ñ", "\xc2\xa9 ñ"},
        {"a lone lead byte at the end", "a\xc2", "a\xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(consoleText(c.text), c.shown) << c.label;
}
