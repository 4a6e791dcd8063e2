#include <algorithm>

#include "platform/random.hpp"
#include "platform/spool_file.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

struct SpoolFile::State {
    OwnedHandle file;
    std::string folder;
};

SpoolFile::SpoolFile() : state_(std::make_unique<State>()) {}
SpoolFile::~SpoolFile() = default;

Failure SpoolFile::open() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return failureText("open", "temporary folder", GetLastError());
    state_->folder = toUtf8(std::wstring_view(folder, length));
    // Made exclusively under a random name, shared with no one, and deleted by the system
    // when closed, whatever ends the agent.
    const std::wstring name = std::wstring(folder, length) + L".vantrel-spool-" + toWide(randomHex(8)) + L".tmp";
    state_->file.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!state_->file.valid()) return failureText("open", state_->folder, GetLastError());
    return std::nullopt;
}

Failure SpoolFile::append(std::string_view data) {
    HANDLE file = state_->file.get();
    while (!data.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD put = 0;
        if (!state_->file.valid() || !WriteFile(file, data.data(), chunk, &put, nullptr))
            return failureText("write", state_->folder, GetLastError());
        data.remove_prefix(put);
    }
    return std::nullopt;
}

Failure SpoolFile::readBack(const std::function<bool(std::string_view)>& each) {
    HANDLE file = state_->file.get();
    LARGE_INTEGER start{};
    if (!state_->file.valid() || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return failureText("read", state_->folder, GetLastError());
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr))
            return failureText("read", state_->folder, GetLastError());
        if (got == 0 || !each(std::string_view(buffer, got))) return std::nullopt;
    }
}

}  // namespace platform
