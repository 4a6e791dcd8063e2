#include <windows.h>

#include <string>

#include "platform/handle_io_windows.hpp"
#include "platform/path_rules.hpp"
#include "platform/real_place.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

bool finalPlaceOf(HANDLE handle, std::wstring& out) {
    std::wstring place(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(handle, place.data(), static_cast<DWORD>(place.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return false;
        if (length < place.size()) {
            place.resize(length);
            break;
        }
        place.resize(length + 1);
    }
    // "\\?\C:\x" is C:\x; "\\?\UNC\host\share" is \\host\share.
    if (place.starts_with(L"\\\\?\\UNC\\")) place = L"\\\\" + place.substr(8);
    else if (place.starts_with(L"\\\\?\\")) place = place.substr(4);
    out = std::move(place);
    return true;
}

namespace {

// The final place of an existing path: every link, junction and mount point on the
// way resolved by the system itself; nothing when it cannot be opened.
bool finalPlace(const std::wstring& path, std::wstring& out) {
    OwnedHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.valid() && finalPlaceOf(handle.get(), out);
}

std::wstring fullPath(const std::wstring& path) {
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(length);
    return full;
}

}  // namespace

RealPlace realPlace(const std::string& path) {
    RealPlace out;
    if (path.empty() || path.find('\0') != std::string::npos) return out;
    // The system reads ".." in a path by its text, before any link: so do we.
    const std::string full = cleanPath(toUtf8(fullPath(toWide(path))));
    std::string existing = full;
    std::string rest;
    std::wstring place;
    bool found = true;
    while (!finalPlace(toWide(existing), place)) {
        found = false;
        std::string parent = parentPath(existing);
        if (parent == existing) {
            place = toWide(full);
            rest.clear();
            break;
        }
        std::string name = existing.substr(parent.size());
        while (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
        rest = rest.empty() ? name : name + "\\" + rest;
        existing = std::move(parent);
    }
    out.place = rest.empty() ? toUtf8(place) : joinPath(toUtf8(place), rest);
    out.exists = found;
    DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    out.link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return out;
}

}  // namespace platform
