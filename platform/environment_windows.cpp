#include "platform/environment.hpp"

#include "platform/wide_text_windows.hpp"  // windows.h, which shellapi.h needs first

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace platform {

std::optional<std::string> environmentValue(const char* name) {
    const std::wstring wideName = toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return toUtf8(value);
        }
        value.resize(length);  // too small: length is the size needed, terminator included
    }
}

std::optional<std::string> homeFolder() {
    auto home = environmentValue("USERPROFILE");
    if (!home || home->empty()) return std::nullopt;
    return home;
}

std::optional<std::string> userSettingsFolder() {
    auto local = environmentValue("LOCALAPPDATA");
    if (local && !local->empty()) return local;
    auto home = homeFolder();
    if (!home) return std::nullopt;
    return *home + "\\AppData\\Local";
}

std::optional<std::string> currentFolder() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring folder(needed, L'\0');
    DWORD length = GetCurrentDirectoryW(needed, folder.data());
    if (length == 0 || length >= needed) return std::nullopt;
    folder.resize(length);
    return toUtf8(folder);
}

std::string localTimeStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

void prepareConsole() {
    // The banners carry pictographs: the console must read our bytes as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
    // Bytes go out as written; the C runtime would otherwise turn "\n" into "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::optional<std::string> firstArgument(int, char**) {
    // argv holds the arguments in the ANSI code page, which loses letters outside it;
    // the wide command line keeps every name as the user typed it.
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return std::nullopt;
    std::optional<std::string> first;
    if (count >= 2) first = toUtf8(arguments[1]);
    LocalFree(arguments);
    return first;
}

}  // namespace platform
