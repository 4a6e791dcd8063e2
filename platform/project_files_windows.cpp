#include <windows.h>

#include <algorithm>

#include "platform/held_way_windows.hpp"
#include "platform/project_files.hpp"
#include "platform/random.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

namespace {

std::uint64_t joined(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// A listing's write time (100 ns since 1601) in nanoseconds.
std::uint64_t nanoseconds(const FILETIME& time) { return joined(time.dwHighDateTime, time.dwLowDateTime) * 100; }

void listFolder(const std::wstring& folder, const std::string& relative, std::vector<std::string>& folders,
                std::vector<ScannedFile>& out, std::vector<std::string>& empty) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::string prefix = relative.empty() ? "" : relative + "/";
    bool anything = false;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        anything = true;
        const bool link = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
            if (name != L".git") folders.push_back(prefix + toUtf8(name));
            continue;
        }
        ScannedFile file;
        file.path = prefix + toUtf8(name);
        file.size = joined(found.nFileSizeHigh, found.nFileSizeLow);
        file.modifiedNs = nanoseconds(found.ftLastWriteTime);
        file.mode = found.dwFileAttributes;
        file.link = link;
        out.push_back(std::move(file));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (!anything && !relative.empty()) empty.push_back(relative);
}

std::wstring wideBelow(const std::string& root, const std::string& relative) {
    std::wstring path = toWide(root);
    if (relative.empty()) return path;
    std::string native = relative;
    std::replace(native.begin(), native.end(), '/', '\\');
    if (!path.ends_with(L'\\')) path += L'\\';
    return path + toWide(native);
}

}  // namespace

ProjectScan scanProject(const std::string& root, const std::string& under) {
    ProjectScan scan;
    const DWORD attributes = GetFileAttributesW(toWide(root).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        scan.failure = failureText("open", root, GetLastError());
        return scan;
    }
    // A junction or link is listed as an entry and never entered.
    std::vector<std::string> folders{under};
    while (!folders.empty()) {
        std::string relative = std::move(folders.back());
        folders.pop_back();
        listFolder(wideBelow(root, relative), relative, folders, scan.files, scan.emptyFolders);
    }
    std::sort(scan.files.begin(), scan.files.end(),
              [](const ScannedFile& a, const ScannedFile& b) { return a.path < b.path; });
    std::sort(scan.emptyFolders.begin(), scan.emptyFolders.end());
    return scan;
}

BeneathRead readBeneath(const std::string& root, const std::string& relative, std::size_t limit) {
    BeneathRead read;
    HeldWay way(root, relative);
    if (way.outside()) {
        read.notPlain = true;
        return read;
    }
    if (!way.held()) {
        if (way.error() == ERROR_FILE_NOT_FOUND || way.error() == ERROR_PATH_NOT_FOUND) read.missing = true;
        else read.failure = failureText("open", relative, way.error());
        return read;
    }
    OwnedHandle file(CreateFileW(way.entry().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) read.missing = true;
        else if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = GetFileAttributesW(way.entry().c_str());
            read.notPlain = true;
            read.folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        }
        else read.failure = failureText("open", relative, error);
        return read;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        read.failure = failureText("stat", relative, GetLastError());
        return read;
    }
    read.info.path = relative;
    read.info.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    read.info.modifiedNs = nanoseconds(info.ftLastWriteTime);
    read.info.mode = info.dwFileAttributes;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileType(file.get()) != FILE_TYPE_DISK) {
        read.notPlain = true;
        return read;
    }
    if (read.info.size > limit) {
        read.tooLarge = true;
        return read;
    }
    read.bytes.resize(static_cast<std::size_t>(read.info.size));
    std::size_t done = 0;
    while (done < read.bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(read.bytes.size() - done, 1u << 20));
        if (!ReadFile(file.get(), read.bytes.data() + done, want, &got, nullptr)) {
            read.failure = failureText("read", relative, GetLastError());
            read.bytes.clear();
            return read;
        }
        if (got == 0) break;
        done += got;
    }
    read.bytes.resize(done);
    return read;
}

std::optional<std::string> writeBeneath(const std::string& root, const std::string& relative, std::string_view bytes,
                                        ScannedFile* info) {
    // The missing folders are made one by one, each through a held way.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        HeldWay folderWay(root, relative.substr(0, slash));
        if (folderWay.outside()) return "write " + relative + ": a link on the way leads out of the project";
        if (!folderWay.held()) return failureText("open", relative.substr(0, slash), folderWay.error());
        if (!CreateDirectoryW(folderWay.entry().c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return failureText("mkdir", relative.substr(0, slash), GetLastError());
    }
    HeldWay way(root, relative);
    if (way.outside()) return "write " + relative + ": a link on the way leads out of the project";
    if (!way.held()) return failureText("open", relative, way.error());
    const std::wstring& target = way.entry();
    const std::wstring temporary = target.substr(0, target.find_last_of(L'\\') + 1) + L"." +
                                   toWide(relative.substr(relative.rfind('/') + 1)) + L".vantrel-" +
                                   toWide(randomHex(8)) + L".tmp";
    {
        OwnedHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
        if (!file.valid()) return failureText("create", relative, GetLastError());
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD wrote = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            if (!WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr)) {
                const DWORD error = GetLastError();
                file.reset();
                DeleteFileW(temporary.c_str());
                return failureText("write", relative, error);
            }
            done += wrote;
        }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return failureText("rename", relative, error);
    }
    if (info) {
        BeneathRead after = readBeneath(root, relative, 0);
        *info = after.info;
    }
    return std::nullopt;
}

std::optional<std::string> makeFolderBeneath(const std::string& root, const std::string& relative) {
    for (std::size_t at = 0; at <= relative.size();) {
        std::size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        HeldWay folderWay(root, relative.substr(0, slash));
        if (folderWay.outside()) return "mkdir " + relative + ": a link on the way leads out of the project";
        if (!folderWay.held()) return failureText("open", relative.substr(0, slash), folderWay.error());
        if (!CreateDirectoryW(folderWay.entry().c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return failureText("mkdir", relative.substr(0, slash), GetLastError());
        at = slash + 1;
    }
    return std::nullopt;
}

std::optional<std::string> removeEmptyFolderBeneath(const std::string& root, const std::string& relative) {
    HeldWay way(root, relative);
    if (way.outside()) return "rmdir " + relative + ": a link on the way leads out of the project";
    if (!way.held()) return failureText("open", relative, way.error());
    const DWORD attributes = GetFileAttributesW(way.entry().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "rmdir " + relative + ": not a folder";
    if (!RemoveDirectoryW(way.entry().c_str())) return failureText("rmdir", relative, GetLastError());
    return std::nullopt;
}

}  // namespace platform
