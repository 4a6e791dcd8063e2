#pragma once
// Whole writes and reads from the start through a file handle: the Windows side of
// descriptor_io_posix.hpp.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// False (GetLastError set) when a write fails.
inline bool writeAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, data.data(), chunk, &put, nullptr)) return false;
        data.remove_prefix(put);
    }
    return true;
}

// Hands the file's bytes from its start to `each` while it returns true; false
// (GetLastError set) when a read fails. Later appends go on at the end again.
inline bool readBackFrom(HANDLE file, const std::function<bool(std::string_view)>& each) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0 || !each(std::string_view(buffer, got))) break;
    }
    return SetFilePointerEx(file, start, nullptr, FILE_END) != 0;
}

// Reads an open file from its position to the end, at most `limit` bytes (none given:
// what the file claims plus wholeReadSlack); a longer one fails. Defined with the files.
std::optional<std::string> readOpenFile(HANDLE file, const std::string& path, std::optional<std::size_t> limit,
                                        std::string& out);

// The final place of what handle names, links and junctions resolved ("C:\\x",
// "\\\\host\\share\\x"); false when the system cannot tell.
bool finalPlaceOf(HANDLE handle, std::wstring& out);

}  // namespace platform
