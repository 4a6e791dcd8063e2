#pragma once
// Text at the boundary with the Windows API: the program speaks UTF-8, the
// system UTF-16, and system errors come back as the system's own message.
#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The system's message for an error code, without the trailing line break.
std::string systemMessage(DWORD error);

// "<operation> <path>: <system message>"
std::string failureText(std::string_view operation, std::string_view path, DWORD error);

// Closes a handle when it goes out of scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace platform
