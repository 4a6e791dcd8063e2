#include "platform/streamed_file.hpp"

#include "platform/wide_text_windows.hpp"

namespace platform {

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

}  // namespace platform
