#include <algorithm>
#include <cstdint>
#include "platform/private_file.hpp"
#include "platform/random.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

namespace {

PrivateFileRead refusal(std::string problem) {
    PrivateFileRead read;
    read.problem = std::move(problem);
    return read;
}

// The folders of the user's local application data are the user's own (their access
// list is inherited from the profile); missing ones are made there.
std::string makeFolders(const std::string& folder) {
    if (folder.empty()) return "";
    const DWORD attributes = GetFileAttributesW(toWide(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? "" : folder + " is not a folder";
    const auto slash = folder.find_last_of("\\/");
    if (slash != std::string::npos && slash > 0 && folder[slash - 1] != ':')
        if (auto problem = makeFolders(folder.substr(0, slash)); !problem.empty()) return problem;
    if (!CreateDirectoryW(toWide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return failureText("mkdir", folder, GetLastError());
    return "";
}

// Writes `fresh` to a temporary file beside `path`, then moves it to `path` unless a
// file is there by then (or in its place, when `replace`): the name appears only with
// the whole contents.
std::string publish(const std::string& path, std::string_view fresh, bool& made, bool replace = false) {
    const auto slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    if (auto problem = makeFolders(folder); !problem.empty()) return problem;
    const std::string temporary = (folder.empty() ? "" : folder + "\\") + ".vantrel-" + randomHex(8) + ".tmp";
    std::string problem;
    {
        OwnedHandle file(CreateFileW(toWide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return failureText("create", temporary, GetLastError());
        DWORD put = 0;
        if (!WriteFile(file.get(), fresh.data(), static_cast<DWORD>(fresh.size()), &put, nullptr) ||
            put != fresh.size() || !FlushFileBuffers(file.get()))
            problem = failureText("write", temporary, GetLastError());
    }
    if (problem.empty()) {
        if (MoveFileExW(toWide(temporary).c_str(), toWide(path).c_str(), MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0))) {
            made = true;
            return "";
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) problem = failureText("move", path, error);
    }
    DeleteFileW(toWide(temporary).c_str());
    return problem;
}

}  // namespace

PrivateFileRead readOrCreatePrivateFile(const std::string& path, std::string_view fresh, std::size_t limit) {
    bool created = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.valid()) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (!GetFileInformationByHandle(file.get(), &info)) return refusal(failureText("stat", path, GetLastError()));
            if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
                return refusal(path + " is not a plain file");
            if (info.nFileSizeHigh != 0 || info.nFileSizeLow > limit) return refusal(path + " is larger than a key");
            std::string contents(info.nFileSizeLow, '\0');
            DWORD got = 0;
            if (!ReadFile(file.get(), contents.data(), info.nFileSizeLow, &got, nullptr))
                return refusal(failureText("read", path, GetLastError()));
            contents.resize(got);
            PrivateFileRead read;
            read.contents = std::move(contents);
            read.created = created;
            return read;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return refusal(failureText("open", path, error));
        if (auto problem = publish(path, fresh, created); !problem.empty()) return refusal(problem);
    }
    return refusal(path + " disappeared while it was being made");
}

std::string replacePrivateFile(const std::string& path, std::string_view contents) {
    bool made = false;
    return publish(path, contents, made, true);
}


std::optional<std::string> makePrivateFolder(const std::string& folder) {
    if (auto problem = makeFolders(folder); !problem.empty()) return problem;
    return std::nullopt;
}

namespace {

std::string writeHandle(HANDLE file, const std::string& path, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(file, bytes.data() + done, want, &put, nullptr)) return failureText("write", path, GetLastError());
        done += put;
    }
    return "";
}

}  // namespace

std::optional<std::string> writePrivateFile(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".vantrel-" + randomHex(8) + ".tmp";
    std::string problem;
    {
        OwnedHandle file(CreateFileW(toWide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return failureText("create", temporary, GetLastError());
        problem = writeHandle(file.get(), temporary, bytes);
    }
    if (problem.empty() &&
        !MoveFileExW(toWide(temporary).c_str(), toWide(path).c_str(), MOVEFILE_REPLACE_EXISTING))
        problem = failureText("move", path, GetLastError());
    if (problem.empty()) return std::nullopt;
    DeleteFileW(toWide(temporary).c_str());
    return problem;
}

std::optional<std::string> appendPrivateFile(const std::string& path, std::string_view bytes) {
    OwnedHandle file(CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return failureText("open", path, GetLastError());
    if (auto problem = writeHandle(file.get(), path, bytes); !problem.empty()) return problem;
    return std::nullopt;
}

std::optional<std::string> readPrivateFile(const std::string& path, std::size_t limit, std::string& out, bool& missing) {
    missing = false;
    out.clear();
    OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            missing = true;
            return std::nullopt;
        }
        return failureText("open", path, error);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return failureText("stat", path, GetLastError());
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return path + " is not a plain file";
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) return path + " is larger than expected";
    out.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 20));
        if (!ReadFile(file.get(), out.data() + done, want, &got, nullptr)) return failureText("read", path, GetLastError());
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    return std::nullopt;
}

void removePrivateFile(const std::string& path) { DeleteFileW(toWide(path).c_str()); }

}  // namespace platform
