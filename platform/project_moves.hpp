#pragma once
// Renaming and removing entries of the project as the studio's tree asks.
#include <string>

namespace platform {

enum class Move { Done, NameTaken, Missing, Failed };

struct MoveResult {
    Move outcome = Move::Failed;
    std::string failure;  // "<operation> <path>: <system message>" unless Done
};

// Renames from to `to` only while nothing has the new name: an existing file,
// folder or link of that name is never replaced, even one made at the same moment.
MoveResult renameWithoutReplacing(const std::string& from, const std::string& to);

// Removes a file, a link (never what it leads to) or a folder with all it holds;
// links met inside are removed as links, never followed.
MoveResult removeEntry(const std::string& path);

}  // namespace platform
