#include "platform/browser.hpp"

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
    if (!CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &process))
        return false;
    // Left to run on its own; nothing waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace platform
