/*
 * Checks a call that reads a small private file or makes it when it is absent, using real files in
 * a scratch folder removed after each test. The cases cover making and rereading, eight threads
 * racing to make the same file, and existing entries that must be refused. Results are judged by
 * the returned contents and problem text, and by modes on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/private_file.hpp"

namespace {

struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal.
        char pattern[] = "/tmp/vantrel-private-XXXXXX";
        if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp";
        path = pattern;
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

mode_t modeOf(const std::string& path) {
    // lstat looks at the entry itself; stat would report the target of a link.
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(PrivateFile, MadeOnceWithPrivateFoldersThenReadBack) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/config/vantrel/key";
    // A loose umask must not loosen the file or its folders.
    const mode_t old = umask(0);
    auto first = platform::readOrCreatePrivateFile(path, "one\n", 4096);
    // The umask belongs to the whole process and a failed ASSERT returns at once, so it is put
    // back before the first check.
    umask(old);
    ASSERT_TRUE(first.contents) << first.problem;
    EXPECT_EQ(*first.contents, "one\n");
    EXPECT_TRUE(first.created);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(scratch.path + "/config/vantrel"), 0700u);
    EXPECT_EQ(modeOf(scratch.path + "/config"), 0700u);

    auto second = platform::readOrCreatePrivateFile(path, "two\n", 4096);
    ASSERT_TRUE(second.contents);
    // The second call offers other contents, which must be ignored once the file exists.
    EXPECT_EQ(*second.contents, "one\n");
    EXPECT_FALSE(second.created);
}

TEST(PrivateFile, ProgramsStartingTogetherAllReadTheSameWholeFile) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/vantrel/key";
    // Sized before the threads start, so each writes its own element and no lock is needed.
    std::vector<std::string> seen(8);
    std::vector<std::thread> starters;
    for (std::size_t i = 0; i < seen.size(); ++i)
        starters.emplace_back([&, i] {
            // Thread 0 offers 64 times a, thread 1 64 times b, and so on, which makes a mixed or
            // differing read visible.
            auto read = platform::readOrCreatePrivateFile(path, std::string(64, static_cast<char>('a' + i)), 4096);
            seen[i] = read.contents.value_or("failed: " + read.problem);
        });
    for (auto& starter : starters) starter.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u) << seen[0];
    // One distinct result would also come from eight equal failures or equal partial reads; the
    // length rules those out.
    EXPECT_EQ(seen[0].size(), 64u) << seen[0];
    // No temporary file is left beside it.
    EXPECT_EQ(std::system(("test $(ls -A '" + scratch.path + "/vantrel' | wc -l) -eq 1").c_str()), 0);
}

TEST(PrivateFile, RefusesWhatOthersCouldReadOrChange) {
    ScratchFolder scratch;
    const std::string target = scratch.path + "/target";
    std::ofstream(target) << "secret";
    // The link's target is itself private, so that row is refused for being a link.
    chmod(target.c_str(), 0600);
    struct Case {
        const char* label;
        std::function<void(const std::string&)> make;
        const char* said;
    };
    const Case cases[] = {
        {"readable by the group", [](const std::string& p) { std::ofstream(p) << "k"; chmod(p.c_str(), 0640); }, "mode 0640"},
        {"writable by others", [](const std::string& p) { std::ofstream(p) << "k"; chmod(p.c_str(), 0602); }, "chmod 600"},
        {"another account's", [](const std::string& p) {
             std::ofstream(p) << "k";
             // With a private mode, the owner is what is left to object to.
             chmod(p.c_str(), 0600);
             if (chown(p.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         }, "another account"},
        {"a link to a private file", [&](const std::string& p) { EXPECT_EQ(symlink(target.c_str(), p.c_str()), 0); }, "is a link"},
        {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0700); }, "not a plain file"},
        {"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "not a plain file"},
    };
    // GTEST_SKIP returns from the test, so without root none of the rows run.
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = scratch.path + "/key" + std::to_string(n++);
        c.make(path);
        // Opening a pipe to read normally waits for a writer, so the pipe row also shows that the
        // call returns.
        auto read = platform::readOrCreatePrivateFile(path, "fresh", 4096);
        EXPECT_FALSE(read.contents) << c.label;
        EXPECT_NE(read.problem.find(c.said), std::string::npos) << c.label << ": " << read.problem;
        EXPECT_NE(read.problem.find(path), std::string::npos) << c.label << ": " << read.problem;
    }
}
