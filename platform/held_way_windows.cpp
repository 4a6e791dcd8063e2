#include "platform/held_way_windows.hpp"

#include "platform/handle_io_windows.hpp"
#include "platform/real_place.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

HeldWay::HeldWay(const std::string& root, const std::string& relative) {
    if (root.find('\0') != std::string::npos || relative.find('\0') != std::string::npos || relative.empty()) {
        error_ = ERROR_INVALID_NAME;
        return;
    }
    std::wstring path = toWide(root);
    // The root is the user's choice and may itself be a link; below it nothing leaves.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    std::string rootPlace;
    std::size_t at = 0;
    for (;;) {
        HANDLE folder = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
        if (folder == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            return;
        }
        folders_.push_back(folder);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(folder, &info)) {
            error_ = GetLastError();
            return;
        }
        if (flags & FILE_FLAG_OPEN_REPARSE_POINT && info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            outside_ = true;
            return;
        }
        // And by where the system says the folder held is: a link it does not show as a
        // reparse point (a POSIX link seen through a compatibility layer) still counts.
        std::wstring place;
        if (!finalPlaceOf(folder, place)) {
            error_ = GetLastError();
            return;
        }
        if (rootPlace.empty()) rootPlace = toUtf8(place);
        else if (!placeInside(rootPlace, toUtf8(place))) {
            outside_ = true;
            return;
        }
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error_ = ERROR_DIRECTORY;
            return;
        }
        flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        std::size_t slash = relative.find('/', at);
        const std::wstring name = toWide(relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (!path.ends_with(L'\\') && !path.ends_with(L'/')) path += L'\\';
        path += name;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    entry_ = std::move(path);
}

HeldWay::~HeldWay() {
    for (HANDLE folder : folders_) CloseHandle(folder);
}

}  // namespace platform
