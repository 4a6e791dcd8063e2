#pragma once
// Renaming and removing entries of the project as the studio's tree asks, only
// inside the root by where the path leads: the folder holding the entry is opened
// under the root without leaving it through a link, and the act is made in that
// folder, so nothing can be swapped between the look and the act. The entry itself
// is never followed: a link is renamed or removed as a link.
#include <string>

namespace platform {

enum class Move { Done, NameTaken, Missing, Outside, Failed };

struct MoveResult {
    Move outcome = Move::Failed;
    std::string failure;  // "<operation> <path>: <system message>" unless Done
};

// Paths `from`, `to` and `path` are relative to root, with "/" between names and no
// "." or ".." (as pathUnder gives them), never empty.

// Renames from to `to` only while nothing has the new name: an existing file,
// folder or link of that name is never replaced, even one made at the same moment.
// Both folders are flushed before it answers Done.
MoveResult renameWithoutReplacing(const std::string& root, const std::string& from, const std::string& to);

// Removes a file, a link (never what it leads to) or a folder with all it holds;
// links met inside are removed as links, never followed. The folder is flushed.
MoveResult removeEntry(const std::string& root, const std::string& path);

}  // namespace platform
