/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into readable text. Each
 * conversion calls the system twice, to measure and then to fill. failureText() puts the operation
 * and path before what systemMessage() returns, which itself goes through toUtf8().
 */
#include "platform/wide_text_windows.hpp"

namespace platform {

std::wstring toWide(std::string_view utf8) {
    // The system call reports a zero length as an error, so empty text is answered before it.
    if (utf8.empty()) return {};
    // Lengths are passed explicitly, so no terminator is needed or counted: the two bytes of "é"
    // give size 1.
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the text, hence the cast address and the LocalFree below; ignoring
    // inserts leaves a %1 as it is instead of asking for arguments.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // English first, as the messages end up in logs and replies; any language otherwise.
    DWORD length = FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        length = FormatMessageW(flags, nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) return "Windows error " + std::to_string(error);
    std::wstring_view message(text, length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.remove_suffix(1);
    // Copied out first, since the view points into the buffer freed next.
    std::string out = toUtf8(message);
    LocalFree(text);
    return out;
}

std::string failureText(std::string_view operation, std::string_view path, DWORD error) {
    std::string out(operation);
    out += ' ';
    out += path;
    out += ": ";
    out += systemMessage(error);
    return out;
}

}  // namespace platform
