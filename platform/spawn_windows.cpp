/*
 * Supplies what is needed to start a program: its full path, its environment and a quoted
 * argument. The path lookup combines the folders of PATH with the endings of PATHEXT, both read
 * and split by the same helpers. The environment is a filtered copy of the current one, and the
 * quoting lets the usual argument parsing give back the original text.
 */
#include "platform/spawn_windows.hpp"

#include <cwchar>
#include <vector>

#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

std::wstring environmentText(const wchar_t* name) {
    // With no buffer the call returns the size including the final null; the second call returns
    // the length without it.
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // A length of needed or more means the value grew between the two calls, and the buffer does
    // not hold it.
    if (length == 0 || length >= needed) return {};
    value.resize(length);
    return value;
}

std::vector<std::wstring> splitList(const std::wstring& text) {
    std::vector<std::wstring> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L';', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring item = text.substr(start, end - start);
        if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) items.push_back(item);
        // The last item has end at text.size(), so start passes the size and the loop ends.
        start = end + 1;
    }
    return items;
}

bool isPlainFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<std::wstring> findOnSearchPath(std::wstring_view program) {
    std::vector<std::wstring> endings = splitList(environmentText(L"PATHEXT"));
    if (endings.empty()) endings = {L".com", L".exe", L".bat", L".cmd"};
    for (const std::wstring& folder : splitList(environmentText(L"PATH"))) {
        std::wstring base = folder;
        // splitList drops empty items, so back() has a character to read.
        if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
        base += program;
        // Folder order outranks ending order: each ending is tried in one folder before the next
        // folder is looked at.
        for (const std::wstring& ending : endings)
            if (isPlainFile(base + ending)) return base + ending;
    }
    return std::nullopt;
}

std::wstring environmentForChildren() {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings) return block;
    // The block is a run of null-ended strings closed by an empty one, so the step is the length
    // plus one.
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
        std::wstring_view text(entry);
        bool secret = false;
        for (std::wstring_view name : {std::wstring_view(L"QUORVEN_TOKEN="), std::wstring_view(L"VANTREL_TOKEN="),
                                        std::wstring_view(L"VANTREL_LLM_KEY=")})
            secret = secret || (text.size() >= name.size() && _wcsnicmp(entry, name.data(), name.size()) == 0);
        if (secret) continue;
        block.append(text);
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    // An empty block still needs two nulls: one here and the closing one below.
    if (block.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::wstring commandLineArgument(std::wstring_view argument) {
    // An empty argument goes on to be quoted as "", or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);
    // Backslashes are literal except before a quote, where they must be doubled.
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            // For a\"b one backslash is already out; two more and the quote make a\\\"b.
            out.append(backslashes + 1, L'\\');  // the ones already written, doubled, and one for the quote
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, L'\\');
    out += L'"';
    return out;
}

}  // namespace platform
