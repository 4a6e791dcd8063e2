#include "exec/git_status.hpp"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(GitStatus, ReadsHeadersAndEachKindOfRecord) {
    const std::string text =
        "# branch.oid 1111111111111111111111111111111111111111\0"
        "# branch.head feature/x\0"
        "# branch.upstream origin/feature/x\0"
        "# branch.ab +3 -2\0"
        "1 .M N... 100644 100644 100644 aaaa bbbb src/a file.py\0"
        "2 R. N... 100644 100644 100644 aaaa bbbb R100 new name.txt\0old name.txt\0"
        "u UU N... 100644 100644 100644 100644 aaaa bbbb cccc both.c\0"
        "? new/\0"
        "x unknown record\0"s;
    GitStatus status = parseGitStatus(text);
    EXPECT_EQ(status.branch, "feature/x");
    EXPECT_EQ(status.commit, "1111111111111111111111111111111111111111");
    EXPECT_EQ(status.upstream, "origin/feature/x");
    EXPECT_EQ(status.ahead, 3);
    EXPECT_EQ(status.behind, 2);
    ASSERT_EQ(status.entries.size(), 4u);
    EXPECT_EQ(status.entries[0].path, "src/a file.py");
    EXPECT_EQ(status.entries[0].staged, '.');
    EXPECT_EQ(status.entries[0].unstaged, 'M');
    EXPECT_EQ(status.entries[1].path, "new name.txt");
    EXPECT_EQ(status.entries[1].origPath, "old name.txt");
    EXPECT_EQ(status.entries[1].staged, 'R');
    EXPECT_TRUE(status.entries[2].conflicted);
    EXPECT_EQ(status.entries[2].path, "both.c");
    EXPECT_TRUE(status.entries[3].untracked);
    EXPECT_EQ(status.entries[3].path, "new/");
}

TEST(GitStatus, BeforeTheFirstCommitAndDetached) {
    GitStatus status = parseGitStatus("# branch.oid (initial)\0# branch.head (detached)\0"s);
    EXPECT_EQ(status.commit, "");
    EXPECT_EQ(status.branch, "");
    EXPECT_TRUE(status.entries.empty());
}

TEST(GitStatus, TruncatedRecordsAreSkipped) {
    GitStatus status = parseGitStatus("1 .M N... 100644\0? \0" "2 R. N... 1 1 1 a b R100 cut"s);
    // Only the last record has its path; its source, cut off, is left empty.
    ASSERT_EQ(status.entries.size(), 1u);
    EXPECT_EQ(status.entries[0].path, "cut");
    EXPECT_EQ(status.entries[0].origPath, "");
}

TEST(GitStatus, KeepsOnlyWhatIsUnderThePrefix) {
    GitStatus status = parseGitStatus(
        "1 .M N... 1 1 1 a b app/x.js\0? beside.txt\0? app/\0"
        "2 R. N... 1 1 1 a b R100 app/in.txt\0out.txt\0"s);
    keepUnderPrefix(status, "app/");
    ASSERT_EQ(status.entries.size(), 2u);
    EXPECT_EQ(status.entries[0].path, "x.js");
    EXPECT_EQ(status.entries[1].path, "in.txt");
    EXPECT_EQ(status.entries[1].origPath, "");
}
