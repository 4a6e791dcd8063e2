#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/real_place.hpp"

namespace platform {
namespace {

// The system's own bound on links met in one path.
constexpr int linksAtMost = 40;

// Pushes path's names so that the first comes off the back first.
void pushNames(std::vector<std::string>& pending, const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) names.emplace_back(path, at, slash - at);
        at = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

std::string workingFolder() {
    std::string folder(PATH_MAX, '\0');
    if (!getcwd(folder.data(), folder.size())) return "/";
    folder.resize(folder.find('\0'));
    return folder;
}

void dropLastName(std::string& place) {
    std::size_t slash = place.rfind('/');
    place.resize(slash == 0 ? 1 : slash);
}

}  // namespace

RealPlace realPlace(const std::string& path) {
    RealPlace out;
    if (path.empty() || path.find('\0') != std::string::npos) return out;
    std::vector<std::string> pending;
    pushNames(pending, path);
    if (path[0] != '/') pushNames(pending, workingFolder());
    std::string place = "/";
    // How many of place's last names are not there: below them nothing is, so no
    // link can be met and ".." takes them back as written.
    std::size_t absent = 0;
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            dropLastName(place);  // place holds no link: its parent by text is its real parent
            if (absent > 0) --absent;
            continue;
        }
        std::string next = place == "/" ? "/" + name : place + "/" + name;
        struct stat info;
        if (absent > 0 || lstat(next.c_str(), &info) != 0) {
            place = std::move(next);
            ++absent;
            continue;
        }
        if (S_ISLNK(info.st_mode) && ++links <= linksAtMost) {
            std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
            ssize_t length = readlink(next.c_str(), target.data(), target.size());
            if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                pushNames(pending, target);
                if (target[0] == '/') place.assign(1, '/');  // not = "/": GCC 12 warns falsely (-Wrestrict)
                continue;
            }
        }
        place = std::move(next);
        // A loop of links or one that cannot be read leads nowhere further.
        if (S_ISLNK(info.st_mode)) ++absent;
    }
    out.place = std::move(place);
    struct stat info;
    out.exists = stat(path.c_str(), &info) == 0;
    out.link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    return out;
}

}  // namespace platform
