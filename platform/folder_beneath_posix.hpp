#pragma once
// Opening a folder of the project without leaving it: the POSIX side of the tree's
// actions (project_moves.hpp, file_removal.hpp).
#include <string>

namespace platform {

// The folder `relative` names under the folder open as rootFd ("" for that folder
// itself; names separated by "/", no "." or ".."), opened without leaving it: with
// openat2's RESOLVE_BENEATH where the kernel has it (a link that stays inside is
// followed), else name by name refusing every link. -1 with errno set; EXDEV for a
// way out (or a link, in the walk).
int openFolderBeneath(int rootFd, const std::string& relative);

// The way without openat2, on its own: name by name, refusing every link (EXDEV).
int walkFolderBeneath(int rootFd, const std::string& relative);

// The entry's folder (opened beneath the root) and its own name.
struct EntryPlace {
    int folder = -1;  // -1 with `error` set
    int error = 0;
    std::string name;
    ~EntryPlace();
    EntryPlace() = default;
    EntryPlace(const EntryPlace&) = delete;
    EntryPlace& operator=(const EntryPlace&) = delete;
    EntryPlace(EntryPlace&& other) noexcept;
};

EntryPlace entryBeneath(const std::string& root, const std::string& relative);

}  // namespace platform
