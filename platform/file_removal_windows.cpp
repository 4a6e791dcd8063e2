#include "platform/file_removal.hpp"
#include "platform/folder_flush_windows.hpp"
#include "platform/held_way_windows.hpp"
#include "platform/path_rules.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

RemovalResult removePlainFile(const std::string& root, const std::string& path) {
    const std::string full = joinPath(root, path);
    auto failed = [&](DWORD error) {
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return RemovalResult{missing ? Removal::Missing : Removal::Failed, failureText("remove", full, error)};
    };
    HeldWay way(root, path);
    if (way.outside()) return {Removal::Outside, "remove " + full + ": leads outside the project"};
    if (!way.held()) return failed(way.error());
    // The entry itself, never what a link leads to: checked and removed through one handle.
    OwnedHandle entry(CreateFileW(way.entry().c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.valid()) return failed(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.get(), &info)) return failed(GetLastError());
    // A link or junction is a reparse point: removing it is not removing a file.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return {Removal::NotAPlainFile, "remove " + full + ": a link, not a plain file; the link and its target are left as they are"};
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE) ||
        GetFileType(entry.get()) != FILE_TYPE_DISK)
        return {Removal::NotAPlainFile, "remove " + full + ": not a plain file"};
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return failed(GetLastError());
    // The name goes when the last handle closes: close ours before flushing its folder.
    entry.reset();
    if (DWORD error = flushFolder(folderHolding(way.entry())))
        return {Removal::Failed, failureText("remove", full, error)};
    return {Removal::Removed, {}};
}

}  // namespace platform
