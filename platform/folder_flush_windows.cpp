#include "platform/folder_flush_windows.hpp"

#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// What a file system answers when it does not flush folders (FAT and some network
// and layered ones), or when the account may change a folder's entries but not open
// it for writing. The change itself is already made by then; failing the request
// would tell the user it was not, and a retry would then fail on a name already
// gone or taken. The change is as durable as that file system makes it.
bool refused(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

}  // namespace

DWORD flushFolder(const std::wstring& folder) {
    // Write access is what FlushFileBuffers asks of the handle; sharing everything
    // leaves the held way's handles and the user's own programs undisturbed.
    OwnedHandle handle(CreateFileW(folder.c_str(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        DWORD error = GetLastError();
        return refused(error) ? 0 : error;
    }
    if (FlushFileBuffers(handle.get())) return 0;
    DWORD error = GetLastError();
    return refused(error) ? 0 : error;
}

std::wstring folderHolding(const std::wstring& path) {
    std::size_t end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    std::size_t cut = end;
    while (cut > 0 && !isSeparator(path[cut - 1]) && path[cut - 1] != L':') --cut;
    std::size_t parentEnd = cut;
    while (parentEnd > 0 && isSeparator(path[parentEnd - 1])) --parentEnd;
    if (parentEnd == 0) return cut > 0 ? path.substr(0, cut) : L".";
    // "C:name" is in the drive's current folder, "C:\\name" in its root.
    if (path[parentEnd - 1] == L':') return path.substr(0, parentEnd) + (parentEnd == cut ? L"" : L"\\");
    return path.substr(0, parentEnd);
}

}  // namespace platform
