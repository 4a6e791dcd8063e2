/*
 * Deletes a file only after its attributes rule out a folder, reparse point or device, and reports
 * each refusal or system error as an outcome with text.
 */
#include "platform/file_removal.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

RemovalResult removePlainFile(const std::string& path) {
    auto failed = [&](DWORD error) {
        // A missing parent folder counts as Missing too, not as Failed.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return RemovalResult{missing ? Removal::Missing : Removal::Failed, failureText("remove", path, error)};
    };
    // The wide call stops at the first NUL, so "a.txt\0.png" would delete a.txt.
    if (path.find('\0') != std::string::npos) return failed(ERROR_INVALID_NAME);
    const std::wstring wide = toWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed(GetLastError());
    // A link or junction is a reparse point: removing it is not removing a file.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return {Removal::NotAPlainFile, "remove " + path + ": not a plain file"};
    // A file that vanished since the attribute check still comes back as Missing.
    if (!DeleteFileW(wide.c_str())) return failed(GetLastError());
    return {Removal::Removed, {}};
}

}  // namespace platform
