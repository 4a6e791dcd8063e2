#include "fs/path_globs.hpp"

#include <gtest/gtest.h>

TEST(PathGlobs, PatternsAgainstPaths) {
    struct Case {
        const char* patterns;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.py", "src/a.py", true},
        {"*.py", "src/a.pyc", false},
        {"*.py, *.js", "web/app.js", true},
        {"dist", "dist/bundle.js", true},
        {"dist", "src/distance.js", false},
        {"src/*.js", "src/a.js", true},
        {"src/*.js", "src/lib/a.js", false},
        {"src/**/*.js", "src/lib/deep/a.js", true},
        {"src/**/*.js", "src/a.js", true},
        {"**/test_*.py", "test_a.py", true},
        {"src/gen", "src/gen/x.c", true},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"./docs/", "docs/x.md", true},
        {"", "anything", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathGlobs(c.patterns).matches(c.path), c.matches) << c.patterns << " " << c.path;
}

TEST(PathGlobs, ManyStarsStayQuick) {
    const std::string text(4000, 'a');
    EXPECT_FALSE(globMatches("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
}
