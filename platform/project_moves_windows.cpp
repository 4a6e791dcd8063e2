#include "platform/folder_flush_windows.hpp"
#include "platform/held_way_windows.hpp"
#include "platform/path_rules.hpp"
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

MoveResult outside(const char* operation, const std::string& path) {
    return {Move::Outside, operation + std::string(" ") + path + ": leads outside the project"};
}

// What failure texts name: the root and the entry joined as the routes join them.
std::string fullPath(const std::string& root, const std::string& relative) { return joinPath(root, relative); }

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

MoveResult renameWithoutReplacing(const std::string& root, const std::string& from, const std::string& to) {
    const std::string fromPath = fullPath(root, from);
    const std::string toPath = fullPath(root, to);
    HeldWay source(root, from);
    if (source.outside()) return outside("rename", fromPath);
    if (!source.held()) return failed("rename", fromPath, source.error());
    HeldWay target(root, to);
    if (target.outside()) return outside("rename", toPath);
    if (!target.held()) return failed("rename", toPath, target.error());
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken; a
    // link is moved itself. MOVEFILE_WRITE_THROUGH: done only once it is on the disk.
    if (MoveFileExW(source.entry().c_str(), target.entry().c_str(), MOVEFILE_WRITE_THROUGH)) return {Move::Done, {}};
    return failed("rename", fromPath, GetLastError());
}

MoveResult removeEntry(const std::string& root, const std::string& path) {
    const std::string full = fullPath(root, path);
    HeldWay way(root, path);
    if (way.outside()) return outside("remove", full);
    if (!way.held()) return failed("remove", full, way.error());
    if (DWORD error = removeWide(way.entry())) return failed("remove", full, error);
    if (DWORD error = flushFolder(folderHolding(way.entry())))
        return {Move::Failed, failureText("remove", full, error)};
    return {Move::Done, {}};
}

}  // namespace platform
