// ctags' JSON lines, read as hostile output: whatever a line holds, it is skipped
// or read as one top-level definition of the file it names.
#include <gtest/gtest.h>

#include <string>

#include "fs/ctags_symbols.hpp"

TEST(CtagsOutput, KeepsTopLevelDefinitionsOfTheNamedFiles) {
    const std::string output =
        R"({"_type": "ptag", "name": "JSON_OUTPUT_VERSION", "path": "1.0"})" "\n"
        R"({"_type": "tag", "name": "alpha", "path": "./src/a.js", "kind": "function"})" "\n"
        R"({"_type": "tag", "name": "go", "path": "./src/a.js", "kind": "method", "scope": "Beta"})" "\n"
        R"({"_type": "tag", "name": "Intro", "path": "./README.md", "kind": "chapter"})" "\n"
        R"({"_type": "tag", "name": "abs", "path": "/etc/passwd", "kind": "function"})" "\n"
        R"({"_type": "tag", "name": "Beta", "path": "./src/a.js", "kind": "class"})" "\n"
        R"({"_type": "tag", "name": "broken", "path": "./src/a.js", "kind": )" "\n"
        R"([1, 2, 3])" "\n"
        R"({"_type": "tag", "name": 7, "path": "./src/a.js", "kind": "function"})" "\n" +
        std::string(20000, 'x') + "\n" +
        R"({"_type": "tag", "name": ")" + std::string(300, 'n') + R"(", "path": "./src/a.js", "kind": "function"})" + "\n" +
        R"({"_type": "tag", "name": "gamma", "path": "./b.py", "kind": "function"})";  // the last line, unended
    std::unordered_map<std::string, FileSymbols> symbols;
    readCtagsJson(output, symbols);
    EXPECT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols["src/a.js"], (FileSymbols{"function alpha", "class Beta"}));
    EXPECT_EQ(symbols["b.py"], (FileSymbols{"function gamma"}));
}

TEST(CtagsOutput, NamesTheFileListCannotCarry) {
    for (const char* name : {"a.js", "-x.js", "--options=x", "with space.js", "ünï.js"}) EXPECT_TRUE(ctagsCanName(name)) << name;
    for (const char* name : {"", "line\nbreak.js", "return\r.js", "blank.js ", "tab.js\t"})
        EXPECT_FALSE(ctagsCanName(name)) << name;
}
