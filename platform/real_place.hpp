#pragma once
// Where a path really leads: links and ".." resolved as far as the path exists, the
// rest (not there yet) appended as written. Judging "inside the project" by a path's
// text alone would let a link inside it lead anywhere.
#include <string>

namespace platform {

struct RealPlace {
    std::string place;    // absolute; empty when the path cannot name anything (a NUL in it)
    bool exists = false;  // something is there (links followed)
    bool link = false;    // the path's last component is itself a link (a reparse point on Windows)
};

RealPlace realPlace(const std::string& path);

// True when place is base itself or lies under it; both are real places (as
// realPlace gives them), compared by the system's rules (case on Windows).
bool placeInside(const std::string& base, const std::string& place);

}  // namespace platform
