#pragma once
// The folder listing with its two system calls replaceable, so that tests can make
// entries vanish between the listing and their information, or the listing fail,
// at a point of their choosing.
#include <dirent.h>
#include <sys/stat.h>

#include <functional>

#include "platform/files.hpp"

namespace platform {

struct ListingCalls {
    std::function<dirent*(DIR*)> readEntry = [](DIR* dir) { return readdir(dir); };
    std::function<int(int folderFd, const char* name, struct stat* info)> entryInfo =
        [](int folderFd, const char* name, struct stat* info) {
            return fstatat(folderFd, name, info, AT_SYMLINK_NOFOLLOW);
        };
};

Failure listFolder(const std::string& path, std::vector<DirEntry>& out, const ListingCalls& calls);

}  // namespace platform
