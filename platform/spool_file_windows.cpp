/*
 * Keeps bytes in one temporary file held open by the object. open() must come first: it stores the
 * handle and folder in the shared state, which append() and readBack() then use, both turning a
 * system error into a failure text. Destroying the state closes the handle.
 */
#include "platform/handle_io_windows.hpp"
#include "platform/random.hpp"
#include "platform/spool_file.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

struct SpoolFile::State {
    OwnedHandle file;
    std::string folder;
};

SpoolFile::SpoolFile() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete: the unique_ptr could not delete it from the header.
SpoolFile::~SpoolFile() = default;

Failure SpoolFile::open() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A length above MAX_PATH is the size the system would have needed; the buffer then holds no
    // path.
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
    if (!state_->file.valid() || !writeAll(state_->file.get(), data))
        return failureText("write", state_->folder, GetLastError());
    return std::nullopt;
}

Failure SpoolFile::readBack(const std::function<bool(std::string_view)>& each) {
    if (!state_->file.valid() || !readBackFrom(state_->file.get(), each))
        return failureText("read", state_->folder, GetLastError());
    return std::nullopt;
}

}  // namespace platform
