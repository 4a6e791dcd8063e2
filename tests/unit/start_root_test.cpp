/*
 * Checks how a start argument becomes the root folder, and the query lookup that finds the first
 * value of a name in form encoding. An argument is either a plain path, taken as it stands, or a
 * link whose path parameter holds the root.
 */
#include <gtest/gtest.h>

#include "server/query.hpp"
#include "server/start_root.hpp"

namespace {

TEST(StartRoot, FromArgument) {
    struct Case {
        std::optional<std::string> argument;
        const char* root;
        bool logs;
    };
    // In a link, %5C becomes a backslash and + a space, and the first path wins. A link without a
    // path gives an empty root silently, while a malformed one also gives a message to log. The
    // scheme is matched by case, so the upper-case row is taken as a plain path.
    const Case cases[] = {
        {std::nullopt, "", false},
        {"/home/me/project", "/home/me/project", false},
        {"quorven://open?path=C%3A%5Cwork%5Cdemo", "C:\\work\\demo", false},
        {"quorven://open?path=%2Ftmp%2Fa+b&path=second", "/tmp/a b", false},
        {"quorven://open", "", false},
        {"quorven://open?other=1", "", false},
        {"quorven://%zz", "", true},
        {"QUORVEN://open?path=x", "QUORVEN://open?path=x", false},
    };
    for (const auto& c : cases) {
        StartRoot start = rootFromArgument(c.argument);
        EXPECT_EQ(start.root, c.root) << c.argument.value_or("(none)");
        EXPECT_EQ(start.logged.has_value(), c.logs) << c.argument.value_or("(none)");
        if (start.logged) {
            EXPECT_TRUE(start.logged->starts_with("Invalid URI: "));
        }
    }
}

TEST(Query, FirstValueFormDecoded) {
    EXPECT_EQ(firstQueryValue("path=a%2Fb+c", "path"), "a/b c");
    EXPECT_EQ(firstQueryValue("x=1&path=first&path=second", "path"), "first");
    EXPECT_EQ(firstQueryValue("path", "path"), "");
    // A value that cannot be decoded is passed over and the search goes on.
    EXPECT_EQ(firstQueryValue("path=%zz&path=ok", "path"), "ok");
    EXPECT_EQ(firstQueryValue("other=1", "path"), std::nullopt);
    EXPECT_EQ(firstQueryValue("", "path"), std::nullopt);
    // Names are decoded before matching, %74 being t, and the three escaped bytes form one UTF-8
    // character.
    EXPECT_EQ(firstQueryValue("pa%74h=%E6%97%A5", "path"), "日");
}

}  // namespace
