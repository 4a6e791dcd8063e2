#include "platform/streamed_file.hpp"

#include "platform/handle_io_windows.hpp"
#include "platform/real_place.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

// No file is held open here: every read may wait, so it is made on the pool.
bool readSmallFileNow(const std::string&, std::string&) { return false; }

// Files are read whole here; a TransmitFile stream can come later.
Failure readForReply(const std::string& path, std::size_t, std::string& bytes,
                     std::unique_ptr<StreamedFile>& streamed) {
    streamed.reset();
    bytes.clear();
    // A device name (CON, COM1, NUL) or a pipe may never end or may wait for input:
    // only what lies on a disk is read. Opened for no access, so a device is not touched.
    if (path.find('\0') == std::string::npos) {
        OwnedHandle probe(CreateFileW(toWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (probe.valid() && GetFileType(probe.get()) != FILE_TYPE_DISK)
            return "read " + path + ": not a regular file";
    }
    return readWholeFile(path, bytes);
}

Failure readInsideForReply(const std::string& realRoot, const std::string& path, std::size_t, std::string& bytes,
                           std::unique_ptr<StreamedFile>& streamed, std::string& place) {
    streamed.reset();
    bytes.clear();
    place.clear();
    if (path.find('\0') != std::string::npos) return failureText("open", path, ERROR_INVALID_NAME);
    // Links and junctions followed by the system; where they led is asked of the handle
    // itself, so nothing can change between the look and the read.
    OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return failureText("open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return "read " + path + ": not a regular file";
    std::wstring final;
    if (!finalPlaceOf(file.get(), final)) return "read " + path + ": outside the project";
    place = toUtf8(final);
    if (!placeInside(realRoot, place)) return "read " + path + ": outside the project";
    return readOpenFile(file.get(), path, std::nullopt, bytes);
}

}  // namespace platform
