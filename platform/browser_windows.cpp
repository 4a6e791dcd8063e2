#include "platform/browser.hpp"
#include "platform/random.hpp"

#include "platform/spawn_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {

bool startBrowser(const std::string& url) {
    auto program = findOnSearchPath(L"rundll32");
    if (!program) return false;
    // rundll32 hands the rest of its line to the entry as it stands.
    std::wstring commandLine = L"rundll32 url.dll,FileProtocolHandler " + commandLineArgument(toWide(url));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring environment = environmentForChildren();
    if (!CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process))
        return false;
    // Left to run on its own; nothing waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::optional<std::string> writePrivatePage(std::string_view page) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    // The user's own temporary folder, which other accounts cannot read; a new folder
    // of a random name in it, so no one can have planted the page first.
    const std::wstring own = std::wstring(folder, length) + L"vantrel-open-" + toWide(randomHex(8));
    if (!CreateDirectoryW(own.c_str(), nullptr)) return std::nullopt;
    const std::wstring path = own + L"\\open.html";
    OwnedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    if (!file.valid() || !WriteFile(file.get(), page.data(), static_cast<DWORD>(page.size()), &put, nullptr) ||
        put != page.size())
        return std::nullopt;
    std::string url = "file:///" + toUtf8(path);
    for (char& c : url)
        if (c == '\\') c = '/';
    return url;
}

}  // namespace platform
