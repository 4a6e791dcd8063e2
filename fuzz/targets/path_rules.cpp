// Path cleaning, joining and parent, in both styles. The input is split at the
// first NUL byte into a base and a name.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/path_rules.hpp"
#include "check.hpp"

namespace {

// Cleaned paths hold no "." segment, and ".." only in front of a relative path.
void checkClean(std::string_view path, PathStyle style) {
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    check(!path.empty());
    if (style == PathStyle::Posix) check(path.find("//") == std::string_view::npos);
    // A network share's host and share names are kept as they are, dots and all.
    if (style == PathStyle::Windows && path.starts_with("\\\\")) return;
    if (style == PathStyle::Windows && path.size() > 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        path.remove_prefix(2);
    // ".\" (dot, separator) stands only before a first name with a colon, which would read as a drive.
    if (style == PathStyle::Windows && path.starts_with(".\\")) {
        path.remove_prefix(2);
        check(path.substr(0, path.find(separator)).find(':') != std::string_view::npos);
    }
    bool leading = true;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            check(leading);
        } else if (!segment.empty()) {
            leading = false;
        }
        if (path.size() > 1) check(segment != ".");
        start = end + 1;
    }
}

void exercise(std::string_view base, std::string_view name, PathStyle style) {
    std::string cleaned = cleanPath(base, style);
    checkClean(cleaned, style);
    check(cleanPath(cleaned, style) == cleaned);

    std::string joined = joinPath(base, name, style);
    if (!base.empty() || !name.empty()) {
        check(cleanPath(joined, style) == joined);
        // Joining a cleaned base gives the same as the raw one, except for a bare
        // drive: "C:" + "\\x" is the drive's root folder x, "C:." + "\\x" is "C:x".
        bool bareDrive = style == PathStyle::Windows && base.size() == 2 && base[1] == ':';
        if (!base.empty() && !bareDrive) check(joinPath(cleaned, name, style) == joined);
    }

    std::string parent = parentPath(joined, style);
    check(!parent.empty() || joined.empty());
    check(parent.size() <= joined.size() || parent == ".");

    std::string forward = withForwardSlashes(joined, style);
    check(forward.size() == joined.size());
    if (style == PathStyle::Windows) check(forward.find('\\') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cut = text.find('\0');
    std::string_view base = text.substr(0, cut);
    std::string_view name = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    exercise(base, name, PathStyle::Posix);
    exercise(base, name, PathStyle::Windows);
    return 0;
}
