#include "platform/files.hpp"

#include <algorithm>

#include "platform/folder_flush_windows.hpp"
#include "platform/handle_io_windows.hpp"
#include "platform/leftovers.hpp"
#include "platform/random.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The system reads a name up to its first NUL: "a.txt\0.png" would name a.txt.
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// The pattern that lists a folder: "C:" alone means that drive's current folder.
std::wstring listingPattern(const std::wstring& folder) {
    std::wstring pattern = folder;
    if (!pattern.empty() && !isSeparator(pattern.back()) && pattern.back() != L':') pattern += L'\\';
    pattern += L'*';
    return pattern;
}

// Reparse points that are links (symbolic links, junctions) are not folders of their own.
bool isLink(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// Attributes of what path names, links followed.
bool followedAttributes(const std::wstring& path, DWORD& attributes) {
    attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    OwnedHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.valid() || !GetFileInformationByHandle(handle.get(), &info)) return false;
    attributes = info.dwFileAttributes;
    return true;
}

// Where the bytes of path really live: a link is followed to its target, so writing
// replaces the target's contents and the link stays a link.
std::wstring writeTarget(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    OwnedHandle handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return path;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(handle.get(), target.data(), static_cast<DWORD>(target.size()),
                                                 FILE_NAME_NORMALIZED);
        if (length == 0) return path;
        if (length < target.size()) {
            target.resize(length);
            return target;
        }
        target.resize(length + 1);
    }
}

std::wstring temporaryBeside(const std::wstring& target) {
    std::size_t cut = target.size();
    while (cut > 0 && !isSeparator(target[cut - 1]) && target[cut - 1] != L':') --cut;
    // A leading dot keeps a write in progress out of the project tree, and a random part
    // keeps anyone else from planting the name first; only the start of a long name is
    // kept, so the temporary name stays within 255 characters too.
    return target.substr(0, cut) + L"." + target.substr(cut, 200) + L".vantrel-" + toWide(randomHex(8)) + L".tmp";
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Deletes the very file the handle (opened with DELETE access) is open on.
bool deleteThroughHandle(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

Failure listFolder(const std::string& path, std::vector<DirEntry>& out) {
    out.clear();
    if (path.empty()) return failureText("open", path, ERROR_PATH_NOT_FOUND);
    if (hasNul(path)) return failureText("open", path, ERROR_INVALID_NAME);
    const std::wstring folder = toWide(path);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(listingPattern(folder).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A drive root has no "." entry, so an empty one finds nothing at all.
        DWORD attributes;
        if (error == ERROR_FILE_NOT_FOUND && followedAttributes(folder, attributes) &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return failureText("open", path, error);
    }
    do {
        std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        DirEntry entry;
        entry.name = toUtf8(name);
        entry.isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(found);
        entry.isPlainFile = !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) &&
                            !isLink(found);
        entry.infoOk = true;  // the listing itself carries each entry's information
        entry.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                               found.nFileSizeLow);
        entry.stamp = static_cast<std::int64_t>((static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                                found.ftLastWriteTime.dwLowDateTime);
        out.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return failureText("readdir", path, error);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return std::nullopt;
}

bool isFolder(const std::string& path) {
    DWORD attributes;
    return !path.empty() && !hasNul(path) && followedAttributes(toWide(path), attributes) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isMissing(const std::string& path) {
    if (path.empty() || hasNul(path)) return false;
    DWORD attributes;
    if (followedAttributes(toWide(path), attributes)) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool namesLink(const std::string& path) {
    if (path.empty() || hasNul(path)) return false;
    DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Failure readOpenFile(HANDLE file, const std::string& path, std::optional<std::size_t> limit, std::string& out) {
    LARGE_INTEGER size{};
    out.clear();
    const std::size_t claimed =
        GetFileSizeEx(file, &size) && size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;
    const std::size_t most = limit.value_or(claimed + wholeReadSlack);
    // The size is a hint for the first allocation; the loop reads to the real end.
    out.reserve(std::min(claimed, most));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            return failureText("read", path, error);
        }
        if (got == 0) break;
        if (out.size() + got > most) {
            out.clear();
            return "read " + path + ": longer than " + std::to_string(most) + " bytes";
        }
        out.append(buffer, got);
    }
    return std::nullopt;
}

namespace {

Failure readUpTo(const std::string& path, std::optional<std::size_t> limit, std::string& out) {
    if (hasNul(path)) return failureText("open", path, ERROR_INVALID_NAME);
    OwnedHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return failureText("open", path, GetLastError());
    return readOpenFile(file.get(), path, limit, out);
}

}  // namespace

Failure readWholeFile(const std::string& path, std::string& out) { return readUpTo(path, std::nullopt, out); }

Failure readFileUpTo(const std::string& path, std::size_t limit, std::string& out) { return readUpTo(path, limit, out); }

struct FileReplacement::State {
    std::string path;  // as the caller named it, for failure texts
    std::wstring target;
    std::wstring temporary;
    OwnedHandle file;
    DWORD existing = INVALID_FILE_ATTRIBUTES;

    ~State() { drop(); }
    // Closes and removes the temporary file; the target is never touched.
    void drop() {
        file.reset();
        if (!temporary.empty()) DeleteFileW(temporary.c_str());
        temporary.clear();
    }
    Failure dropWith(const char* operation, DWORD error) {
        drop();
        return failureText(operation, path, error);
    }
};

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;

// Every target is replaced beside itself here, so `inPlace` changes nothing.
Failure FileReplacement::open(const std::string& path, InPlace) {
    state_ = std::make_unique<State>();
    State& state = *state_;
    state.path = path;
    if (hasNul(path)) return failureText("open", path, ERROR_INVALID_NAME);
    state.target = writeTarget(toWide(path));
    state.existing = GetFileAttributesW(state.target.c_str());
    const bool exists = state.existing != INVALID_FILE_ATTRIBUTES;
    if (exists && (state.existing & FILE_ATTRIBUTE_DIRECTORY)) return failureText("open", path, ERROR_ACCESS_DENIED);
    // Decided from the attribute: an administrator may be able to write anyway.
    if (exists && (state.existing & FILE_ATTRIBUTE_READONLY)) return failureText("open", path, ERROR_ACCESS_DENIED);
    // A killed agent's temporary files in this folder go the first time it is saved into.
    const std::size_t cut = state.target.find_last_of(L"\\/");
    if (cut != std::wstring::npos) removeLeftoversOnce(toUtf8(state.target.substr(0, cut)));
    const std::wstring temporary = temporaryBeside(state.target);
    state.file.reset(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!state.file.valid()) return failureText("open", path, GetLastError());
    state.temporary = temporary;
    return std::nullopt;
}

Failure FileReplacement::append(std::string_view data) {
    State& state = *state_;
    if (!state.file.valid()) return failureText("write", state.path, ERROR_INVALID_HANDLE);
    if (!writeAll(state.file.get(), data)) return state.dropWith("write", GetLastError());
    return std::nullopt;
}

Failure FileReplacement::readBack(const std::function<bool(std::string_view)>& each) {
    State& state = *state_;
    if (!state.file.valid() || !readBackFrom(state.file.get(), each))
        return failureText("read", state.path, GetLastError());
    return std::nullopt;
}

Failure FileReplacement::commit() {
    State& state = *state_;
    if (!state.file.valid()) return failureText("write", state.path, ERROR_INVALID_HANDLE);
    // On disk before the save is said to be done: a power loss cannot leave it empty or old.
    if (!FlushFileBuffers(state.file.get())) return state.dropWith("sync", GetLastError());
    if (!CloseHandle(state.file.release())) return state.dropWith("write", GetLastError());
    const bool exists = state.existing != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // Keeps the old file's attributes, security and creation time on the new contents.
        if (ReplaceFileW(state.target.c_str(), state.temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr)) {
            state.temporary.clear();
            return std::nullopt;
        }
        // Some file systems cannot replace; carry the attributes over by hand and move.
        SetFileAttributesW(state.temporary.c_str(),
                           state.existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    if (!MoveFileExW(state.temporary.c_str(), state.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return state.dropWith("rename", GetLastError());
    state.temporary.clear();  // it is the target now
    return std::nullopt;
}

NewFile createNewFile(const std::string& path, std::string_view data) {
    NewFile made;
    if (hasNul(path)) {
        made.failure = failureText("open", path, ERROR_INVALID_NAME);
        return made;
    }
    const std::wstring wide = toWide(path);
    OwnedHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        // A folder of that name refuses with "access denied" rather than "exists".
        made.nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                         (error == ERROR_ACCESS_DENIED && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES);
        made.failure = failureText("open", path, error);
        return made;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) {
        DWORD error = GetLastError();
        deleteThroughHandle(file.get());
        made.failure = failureText("stat", path, error);
        return made;
    }
    if (!writeAll(file.get(), data)) {
        DWORD error = GetLastError();
        deleteThroughHandle(file.get());
        made.failure = failureText("write", path, error);
        return made;
    }
    made.identity = identityOf(info);
    made.created = true;
    return made;
}

bool removeCreatedFile(const std::string& path, const FileIdentity& identity) {
    if (hasNul(path)) return false;
    OwnedHandle file(CreateFileW(toWide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return false;
    const FileIdentity found = identityOf(info);
    if (found.volume != identity.volume || found.index != identity.index) return false;
    return deleteThroughHandle(file.get());
}

namespace {

// Makes path and its missing parents, naming in `made` each folder it made, parents first.
Failure makeFoldersNaming(const std::string& path, std::vector<std::wstring>& made) {
    const std::wstring folder = toWide(path);
    DWORD attributes;
    if (followedAttributes(folder, attributes)) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
        return failureText("mkdir", path, ERROR_ALREADY_EXISTS);
    }
    // Make the parent first, skipping trailing separators; a drive ("C:") is never made.
    std::size_t end = folder.size();
    while (end > 0 && isSeparator(folder[end - 1])) --end;
    std::size_t cut = end;
    while (cut > 0 && !isSeparator(folder[cut - 1]) && folder[cut - 1] != L':') --cut;
    std::size_t parentEnd = cut;
    while (parentEnd > 0 && isSeparator(folder[parentEnd - 1])) --parentEnd;
    if (parentEnd > 0 && folder[parentEnd - 1] != L':') {
        if (auto failure = makeFoldersNaming(toUtf8(folder.substr(0, parentEnd)), made)) return failure;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS && followedAttributes(folder, attributes) &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return failureText("mkdir", path, error);
    }
    made.push_back(folder);
    return std::nullopt;
}

}  // namespace

Failure makeFolders(const std::string& path) {
    if (hasNul(path)) return failureText("mkdir", path, ERROR_INVALID_NAME);
    std::vector<std::wstring> made;
    Failure failure = makeFoldersNaming(path, made);
    for (const auto& folder : made)
        if (!failure)
            if (DWORD error = flushFolder(folderHolding(folder))) failure = failureText("mkdir", toUtf8(folder), error);
    // A failure leaves nothing this call made (only folders still empty are removed).
    if (failure)
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryW(folder->c_str());
    return failure;
}

}  // namespace platform
