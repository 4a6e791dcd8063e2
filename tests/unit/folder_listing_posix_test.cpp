/*
 * Lists a real scratch folder through platform::listFolder while the two system calls it relies on
 * are replaced by hooks. The hooks count their calls and, at the positions a case names, remove an
 * entry, refuse its information or break the listing. A vanished entry must be left out, an
 * unreadable one must stay but be marked, and a broken listing must give a failure. The hooks
 * record the names they hit, because the order in which the system returns entries is not fixed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/folder_listing_posix.hpp"

namespace {

// A folder of three files and one folder, made fresh for each case.
struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/vantrel-listing-XXXXXX";
        if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp";
        path = pattern;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            int fd = open((path + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
            EXPECT_EQ(write(fd, "abc", 3), 3);
            close(fd);
        }
        EXPECT_EQ(mkdir((path + "/d").c_str(), 0755), 0);
    }
    // Some entries may already be gone; those calls just fail. The folder itself goes last, since
    // rmdir removes only an empty one.
    ~ScratchFolder() {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) unlink((path + "/" + name).c_str());
        rmdir((path + "/d").c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

struct Case {
    const char* label;
    std::set<int> vanishAt;     // which information reads (0 = the first) find their entry gone
    int unreadableAt = -1;      // an information read that fails for another reason
    // With the two dot entries there are six entries, so calls 3 and 4 fail before the end is
    // reached.
    int listingFailsAt = -1;    // the listing call (0 = the first, dots included) that fails
    const char* failure = nullptr;
};

TEST(FolderListing, EntriesVanishingOrUnreadableAtEachPoint) {
    const Case cases[] = {
        {"nothing vanishes", {}},
        {"the first entry vanishes", {0}},
        {"a middle entry vanishes", {1}},
        {"the last entry vanishes", {3}},
        {"every entry vanishes", {0, 1, 2, 3}},
        {"an entry's information cannot be read", {}, 2},
        {"the listing itself fails", {}, -1, 3, "Input/output error"},
        {"an entry vanishes, then the listing fails", {0}, -1, 4, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        int infoReads = 0;
        int listingCalls = 0;
        std::set<std::string> vanished;
        std::string unreadable;
        platform::ListingCalls calls;
        calls.readEntry = [&](DIR* dir) -> dirent* {
            if (listingCalls++ == c.listingFailsAt) {
                // readdir returns null both at the end and on an error; errno alone tells them
                // apart.
                errno = EIO;
                return nullptr;
            }
            return readdir(dir);
        };
        calls.entryInfo = [&](int folderFd, const char* name, struct stat* info) {
            const int at = infoReads++;
            // Positions count information reads, not names, so which entry vanishes can differ
            // between runs.
            if (c.vanishAt.contains(at)) {
                // Really gone, so the information read below fails as it would in a race.
                EXPECT_EQ(unlinkat(folderFd, name, std::string(name) == "d" ? AT_REMOVEDIR : 0), 0);
                vanished.insert(name);
            }
            if (at == c.unreadableAt) {
                unreadable = name;
                errno = EACCES;
                return -1;
            }
            // A link is described as itself, not as its target.
            return fstatat(folderFd, name, info, AT_SYMLINK_NOFOLLOW);
        };

        std::vector<platform::DirEntry> entries;
        platform::Failure failure = platform::listFolder(folder.path, entries, calls);

        if (c.failure) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(*failure, "readdirent " + folder.path + ": " + c.failure);
        } else {
            ASSERT_FALSE(failure.has_value()) << *failure;
            // The names are expected in alphabetical order, whatever order readdir gave.
            std::vector<std::string> expected;
            for (const char* name : {"a.txt", "b.txt", "c.txt", "d"})
                if (!vanished.contains(name)) expected.push_back(name);
            std::vector<std::string> names;
            for (const auto& entry : entries) {
                names.push_back(entry.name);
                // In cases where nothing was made unreadable, this name is empty and matches no
                // entry, so infoOk must be true throughout.
                EXPECT_EQ(entry.infoOk, entry.name != unreadable) << entry.name;
                if (entry.infoOk) {
                    EXPECT_EQ(entry.isDir, entry.name == "d") << entry.name;
                    if (!entry.isDir) {
                        EXPECT_EQ(entry.size, 3) << entry.name;
                    }
                }
            }
            EXPECT_EQ(names, expected);
        }
    }
}

}  // namespace
