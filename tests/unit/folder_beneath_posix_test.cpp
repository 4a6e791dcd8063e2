#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/folder_beneath_posix.hpp"

namespace {

// root/sub/inner, root/in -> sub (stays inside), root/out -> / (leads out),
// root/file (not a folder).
struct Project {
    Project() {
        char pattern[] = "/tmp/vantrel-beneath-XXXXXX";
        if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp";
        path = pattern;
        std::filesystem::create_directories(path + "/sub/inner");
        std::filesystem::create_directory_symlink("sub", path + "/in");
        std::filesystem::create_directory_symlink("/", path + "/out");
        close(open((path + "/file").c_str(), O_CREAT | O_WRONLY, 0600));
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    }
    ~Project() {
        close(fd);
        std::filesystem::remove_all(path);
    }
    std::string path;
    int fd = -1;
};

// -1 and the errno, or 0 once a folder opened (and closed again).
int opened(int folder) {
    if (folder < 0) return errno;
    close(folder);
    return 0;
}

// Whether this kernel (and its filters) lets openat2 run; without it the walk is the way.
bool haveOpenat2(int folder) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    long fd = syscall(SYS_openat2, folder, ".", &how, sizeof how);
    if (fd >= 0) close(static_cast<int>(fd));
    return fd >= 0;
#else
    (void)folder;
    return false;
#endif
}

TEST(FolderBeneath, OpensFoldersInsideAndNoneThroughALinkOut) {
    Project project;
    const bool openat2 = haveOpenat2(project.fd);
    struct Case {
        std::string relative;
        int withOpenat2;  // where the kernel has it: a link that stays inside is followed
        int walked;       // name by name: every link refused
    };
    const Case cases[] = {
        {"", 0, 0},
        {"sub", 0, 0},
        {"sub/inner", 0, 0},
        {"in/inner", 0, EXDEV},
        {"out", EXDEV, EXDEV},
        {"out/etc", EXDEV, EXDEV},
        {"missing", ENOENT, ENOENT},
        {"file", ENOTDIR, ENOTDIR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opened(platform::openFolderBeneath(project.fd, c.relative)), openat2 ? c.withOpenat2 : c.walked)
            << c.relative;
        EXPECT_EQ(opened(platform::walkFolderBeneath(project.fd, c.relative)), c.walked) << c.relative;
    }
}

TEST(FolderBeneath, AnEntryIsPlacedInItsFolderByItsOwnName) {
    Project project;
    platform::EntryPlace place = platform::entryBeneath(project.path, "sub/inner");
    ASSERT_GE(place.folder, 0);
    EXPECT_EQ(place.name, "inner");
    struct stat info;
    EXPECT_EQ(fstatat(place.folder, "inner", &info, AT_SYMLINK_NOFOLLOW), 0);
    platform::EntryPlace out = platform::entryBeneath(project.path, "out/etc");
    EXPECT_LT(out.folder, 0);
    EXPECT_EQ(out.error, EXDEV);
}

}  // namespace
