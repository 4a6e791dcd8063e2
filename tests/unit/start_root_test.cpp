#include <gtest/gtest.h>

#include "http/query.hpp"
#include "server/start_root.hpp"

namespace {

TEST(StartRoot, FromArgument) {
    struct Case {
        std::optional<std::string> argument;
        const char* root;
        const char* startFolder;
        bool fromLink;
        const char* logged;  // how the log line starts; nullptr: none
    };
    const Case cases[] = {
        {std::nullopt, "", "", false, nullptr},
        {"/home/me/project", "/home/me/project", "/home/me/project", false, nullptr},
        // The user's own command line is taken as it is, a share too.
        {"//host/share", "//host/share", "//host/share", false, nullptr},
        // A link only asks: the root stays the fallback until the user agrees.
        {"quorven://open?path=C%3A%5Cwork%5Cdemo", "", "C:\\work\\demo", true, nullptr},
        {"quorven://open?path=%2Ftmp%2Fa+b&path=second", "", "/tmp/a b", true, nullptr},
        {"quorven://open?path=%2F", "", "/", true, nullptr},
        {"quorven://open", "", "", false, nullptr},
        {"quorven://open?other=1", "", "", false, nullptr},
        {"quorven://open?path=", "", "", false, nullptr},
        {"quorven://%zz", "", "", false, "Invalid URI: "},
        {"QUORVEN://open?path=x", "QUORVEN://open?path=x", "QUORVEN://open?path=x", false, nullptr},
        // Shares and device paths, in either separator: never from a link.
        {"quorven://open?path=%5C%5Chost%5Cshare", "", "", false, "Refused quorven:// link: "},
        {"quorven://open?path=%2F%2Fhost%2Fshare", "", "", false, "Refused quorven:// link: "},
        {"quorven://open?path=%5C%5C%3F%5CC%3A%5Cwork", "", "", false, "Refused quorven:// link: "},
        {"quorven://open?path=%5C%5C.%5CPhysicalDrive0", "", "", false, "Refused quorven:// link: "},
        {"quorven://open?path=%5C%2Fhost%2Fshare", "", "", false, "Refused quorven:// link: "},
    };
    for (const auto& c : cases) {
        const std::string label = c.argument.value_or("(none)");
        StartRoot start = rootFromArgument(c.argument);
        EXPECT_EQ(start.root, c.root) << label;
        EXPECT_EQ(start.startFolder, c.startFolder) << label;
        EXPECT_EQ(start.fromLink, c.fromLink) << label;
        EXPECT_EQ(start.logged.has_value(), c.logged != nullptr) << label;
        if (start.logged && c.logged) {
            EXPECT_TRUE(start.logged->starts_with(c.logged)) << label << ": " << *start.logged;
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
