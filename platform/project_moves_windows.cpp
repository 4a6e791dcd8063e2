/*
 * Renames and removes entries through the wide Windows calls, converting the UTF-8 paths at the
 * edge. Removal is a depth-first recursion that returns 0 or the first system error, and that
 * error stops every level above it. The public functions then turn the code into an outcome and a
 * message that names the path they were given.
 */
#include "platform/project_moves.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

MoveResult failed(const char* operation, const std::string& path, DWORD error) {
    Move outcome = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Move::NameTaken
                   : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Move::Missing
                                                                                    : Move::Failed;
    return {outcome, failureText(operation, path, error)};
}

// Removes what path names; a reparse point (link, junction) is removed itself, never entered.
DWORD removeWide(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    // This test comes before the folder listing because a junction also carries the directory
    // attribute and would otherwise be entered and its target emptied.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return (folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) ? 0 : GetLastError();
    if (!folder) return DeleteFileW(path.c_str()) ? 0 : GetLastError();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    // If the listing cannot be opened, RemoveDirectoryW below still runs and supplies the error.
    if (search != INVALID_HANDLE_VALUE) {
        DWORD error = 0;
        do {
            std::wstring_view name(found.cFileName);
            // In a do-while, continue jumps to the condition, so the search still advances.
            if (name == L"." || name == L"..") continue;
            error = removeWide(path + L"\\" + std::wstring(name));
        } while (error == 0 && FindNextFileW(search, &found));
        // The search handle is closed before the folder is removed, since an open one can hold the
        // folder in place.
        FindClose(search);
        if (error != 0) return error;
    }
    return RemoveDirectoryW(path.c_str()) ? 0 : GetLastError();
}

}  // namespace

MoveResult renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (from.find('\0') != std::string::npos) return failed("rename", from, ERROR_INVALID_NAME);
    if (to.find('\0') != std::string::npos) return failed("rename", to, ERROR_INVALID_NAME);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken.
    if (MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), 0)) return {Move::Done, {}};
    return failed("rename", from, GetLastError());
}

MoveResult removeEntry(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return failed("remove", path, ERROR_INVALID_NAME);
    if (DWORD error = removeWide(toWide(path))) return failed("remove", path, error);
    return {Move::Done, {}};
}

}  // namespace platform
