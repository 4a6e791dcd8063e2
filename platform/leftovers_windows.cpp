#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/leftover_names.hpp"
#include "platform/leftovers.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

// Whether the file open as handle belongs to the account this process runs as.
bool ownedByThisAccount(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    std::unique_ptr<void, decltype(&LocalFree)> held(descriptor, &LocalFree);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    OwnedHandle tokenHandle(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return false;
    return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
}

}  // namespace

// A save's temporary file is open, unshared, from the moment it is made until it is
// renamed: opening it at all proves that no live agent is writing it. Command scripts
// are left alone here: their first line ("@echo off") is many a user's own, so one
// cannot be told from a user's file.
bool removeIfLeftover(const std::string& folder, const std::string& name) {
    if (!isSaveTemporary(name) || name.find('\0') != std::string::npos) return false;
    const std::wstring path = toWide(folder + "\\" + name);
    OwnedHandle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE) ||
        info.nNumberOfLinks != 1 || GetFileType(file.get()) != FILE_TYPE_DISK || !ownedByThisAccount(file.get()))
        return false;
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void removeLeftovers(const std::string& folder) {
    if (folder.find('\0') != std::string::npos) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((toWide(folder) + L"\\.*.vantrel-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> names;
    do {
        std::string name = toUtf8(found.cFileName);
        if (isSaveTemporary(name)) names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const auto& name : names) removeIfLeftover(folder, name);
}

bool isAgentScript(const std::string&, const std::string&) { return false; }

InUseMark::InUseMark(const std::string&) {}

InUseMark::~InUseMark() = default;

}  // namespace platform
