#pragma once
// Flushing a folder after a name in it was made or removed, so that the change
// survives a power loss: the Windows side of fsync on a folder's descriptor.
#include <windows.h>

#include <string>

namespace platform {

// 0 once the folder is flushed, or when the file system refuses to flush folders at
// all; otherwise the system's error.
DWORD flushFolder(const std::wstring& folder);

// The folder holding path (".", for a bare name; "C:\", for a name on a drive's root).
std::wstring folderHolding(const std::wstring& path);

}  // namespace platform
