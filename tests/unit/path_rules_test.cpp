/*
 * Checks path handling for POSIX and Windows as work on text, with the style passed in, so both
 * sets of rules are tested on either system. Tables of inputs and expected results cover cleaning,
 * joining, taking the parent and finding what lies under a base. The paths need not exist.
 */
#include <gtest/gtest.h>

#include "platform/path_rules.hpp"

namespace {

constexpr auto posix = PathStyle::Posix;
constexpr auto windows = PathStyle::Windows;

struct PathCase {
    PathStyle style;
    const char* input;
    const char* expected;
};

TEST(PathRules, Clean) {
    // Going up stops at a root but is kept in a relative path: /../x becomes /x, while a/../..
    // becomes "..". An empty path becomes ".", and on a network path the share is part of the
    // root.
    const PathCase cases[] = {
        {posix, "", "."},
        {posix, "a/b/../c", "a/c"},
        {posix, "/a//b/./c/", "/a/b/c"},
        {posix, "/../x", "/x"},
        {posix, "../../x", "../../x"},
        {posix, "a/../..", ".."},
        {posix, "a\\b", "a\\b"},  // a backslash is part of a POSIX name
        {windows, "C:/work/demo/", "C:\\work\\demo"},
        {windows, "C:\\work\\..\\..", "C:\\"},
        {windows, "a/b\\c", "a\\b\\c"},
        {windows, "\\\\host\\share\\x\\..", "\\\\host\\share\\"},
        {windows, "a/../C:x", ".\\C:x"},  // stays relative, not a path on drive C
        {windows, ".\\C:x", ".\\C:x"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.input, c.style), c.expected) << c.input;
}

TEST(PathRules, JoinKeepsTheSecondPartRelative) {
    struct JoinCase {
        PathStyle style;
        const char* base;
        const char* name;
        const char* expected;
    };
    // A name that looks absolute is still placed below the base, so D:\x keeps its drive as an
    // ordinary part. Yet ".." is resolved after joining: /root/demo with ../x gives /root/x. "C:"
    // gets no separator, since C:\x would mean the drive's root instead of its current folder.
    const JoinCase cases[] = {
        {posix, "/root/demo", "src/app.js", "/root/demo/src/app.js"},
        {posix, "/root/demo", "/etc/passwd", "/root/demo/etc/passwd"},
        {posix, "/root/demo", "../x", "/root/x"},
        {posix, "/root/demo", "", "/root/demo"},
        {posix, "", "a/./b", "a/b"},
        {windows, "C:\\work\\demo", "src/app.js", "C:\\work\\demo\\src\\app.js"},
        {windows, "C:\\work\\demo", "D:\\x", "C:\\work\\demo\\D:\\x"},
        {windows, "C:/Users/x", "quorven_exec.bat", "C:\\Users\\x\\quorven_exec.bat"},
        {windows, "C:", "x", "C:x"},
        // Joining must not make a network share of a drive's root.
        {windows, "\\", "host\\share\\x", "\\host\\share\\x"},
        {windows, "/", "host/share/x", "\\host\\share\\x"},
        {windows, "\\\\h", "s\\x", "\\h\\s\\x"},
        {windows, "\\\\host\\share", "x", "\\\\host\\share\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinPath(c.base, c.name, c.style), c.expected) << c.base << " + " << c.name;
}

TEST(PathRules, Parent) {
    // A root is its own parent, and a single name has the parent ".". A trailing separator counts
    // as an empty last name, so a/b/ gives a/b and not a.
    const PathCase cases[] = {
        {posix, "/root/demo", "/root"},
        {posix, "/root", "/"},
        {posix, "/", "/"},
        {posix, "demo", "."},
        {posix, "a/b/", "a/b"},
        {windows, "C:\\", "C:\\"},
        {windows, "C:\\work\\demo", "C:\\work"},
        {windows, "C:/work", "C:\\"},
        {windows, "demo", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(parentPath(c.input, c.style), c.expected) << c.input;
    EXPECT_EQ(withForwardSlashes(parentPath("C:\\", windows), windows), "C:/");
    // On POSIX the backslash belongs to the name and must survive.
    EXPECT_EQ(withForwardSlashes("a\\b", posix), "a\\b");
}

TEST(PathRules, PathUnderABase) {
    struct UnderCase {
        PathStyle style;
        const char* base;
        const char* path;
        const char* rest;  // nullptr: not under the base
    };
    // Both paths are compared in clean form: /p/a/../b/c is /p/b/c, which leaves b/c under /p/.
    // The base itself gives an empty rest, which is not the same as no result. Windows rows ignore
    // case and return forward slashes.
    const UnderCase cases[] = {
        {posix, "/p", "/p", ""},
        {posix, "/p/", "/p/a/../b/c", "b/c"},
        {posix, "/p", "/p/../q", nullptr},
        {posix, "/p/b", "/p/bc", nullptr},  // a longer name is not a folder under it
        {posix, "/", "/etc/x", "etc/x"},
        {posix, "/P", "/p/x", nullptr},  // POSIX names tell case apart
        {windows, "C:\\Work", "c:/work/src\\a.js", "src/a.js"},
        {windows, "C:\\", "C:\\x", "x"},
        {windows, "C:\\work", "D:\\work\\x", nullptr},
    };
    for (const auto& c : cases) {
        auto rest = pathUnder(c.base, c.path, c.style);
        // Comparing with an optional makes a missing rest fail the check without being
        // dereferenced.
        if (c.rest) EXPECT_EQ(rest, std::optional<std::string>(c.rest)) << c.base << " " << c.path;
        else EXPECT_FALSE(rest) << c.base << " " << c.path;
    }
    EXPECT_TRUE(isAbsolutePath("/x", posix));
    EXPECT_FALSE(isAbsolutePath("C:\\x", posix));
    EXPECT_TRUE(isAbsolutePath("C:\\x", windows));
    EXPECT_TRUE(isAbsolutePath("\\\\host\\share\\x", windows));
    // C:x depends on the drive's current folder and \x on the current drive, so neither is
    // absolute.
    EXPECT_FALSE(isAbsolutePath("C:x", windows));
    EXPECT_FALSE(isAbsolutePath("\\x", windows));
    EXPECT_FALSE(isAbsolutePath("src/x", windows));
}

}  // namespace
