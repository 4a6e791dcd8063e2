#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "http/console.hpp"

TEST(ConsoleText, ControlCharactersAreShownNotObeyed) {
    struct Case {
        const char* label;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text and tabs kept", "⚡ Executing command: ls\tx", "⚡ Executing command: ls\tx"},
        {"a line feed that would start a forged line",
         "/tmp/p\n🔑 Open the studio at http://evil.example/", "/tmp/p\\n🔑 Open the studio at http://evil.example/"},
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

TEST(ConsoleText, CaughtExceptionsAreNamedAlike) {
    auto caught = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            // current_exception is null outside a handler, so the call belongs here.
            return caughtText("connection ended", std::current_exception());
        }
    };
    EXPECT_EQ(caught(std::runtime_error("out of memory")), "connection ended: out of memory");
    // The library chooses bad_alloc's text, so it is asked for.
    EXPECT_EQ(caught(std::bad_alloc()), std::string("connection ended: ") + std::bad_alloc().what());
    EXPECT_EQ(caught(42), "connection ended: an exception of unknown type");
    EXPECT_EQ(caughtText("x", nullptr), "x: nothing was thrown");
}
