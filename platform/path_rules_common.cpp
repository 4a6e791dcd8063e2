#include "platform/path_rules.hpp"

#include <algorithm>

namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the leading volume name: "C:" or "\\host\share" on Windows; nothing on POSIX.
std::size_t volumeLength(std::string_view path, PathStyle style) {
    if (style != PathStyle::Windows) return 0;
    if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
    if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
        !isSeparator(path[2], style) && path[2] != '.') {
        // \\host\share: find the end of host, then of share.
        std::size_t n = 3;
        while (n < path.size() && !isSeparator(path[n], style)) ++n;
        if (n >= path.size() - 1) return 0;
        ++n;
        if (isSeparator(path[n], style)) return 0;
        while (n < path.size() && !isSeparator(path[n], style)) ++n;
        return n;
    }
    return 0;
}

}  // namespace

std::string cleanPath(std::string_view original, PathStyle style) {
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    std::size_t volume = volumeLength(original, style);
    std::string_view path = original.substr(volume);
    std::string prefix(original.substr(0, volume));
    if (style == PathStyle::Windows)
        for (char& c : prefix)
            if (c == '/') c = '\\';
    if (path.empty()) {
        if (volume > 2) return prefix;  // a UNC share alone
        return prefix + ".";
    }
    const bool rooted = isSeparator(path[0], style);
    const std::size_t n = path.size();
    std::string out;
    out.reserve(n);
    std::size_t r = 0;
    std::size_t dotdot = 0;  // where ".." can no longer back up
    if (rooted) {
        out.push_back(separator);
        r = dotdot = 1;
    }
    while (r < n) {
        if (isSeparator(path[r], style)) {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || isSeparator(path[r + 1], style))) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSeparator(path[r + 2], style))) {
            r += 2;
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && out[w] != separator) --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out.push_back(separator);
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
            for (; r < n && !isSeparator(path[r], style); ++r) out.push_back(path[r]);
        }
    }
    if (out.empty()) out.push_back('.');  // not = ".": GCC 12 warns falsely (-Wrestrict) on that form
    // "a\..\C:x" must not clean to "C:x", which names another drive: a colon in
    // the first name of a relative path gets ".\" in front.
    if (style == PathStyle::Windows && volume == 0 && !rooted &&
        out.substr(0, out.find(separator)).find(':') != std::string::npos)
        out.insert(0, ".\\");
    if (prefix.empty()) return out;
    return prefix + out;
}

std::string joinPath(std::string_view base, std::string_view name, PathStyle style) {
    if (base.empty() && name.empty()) return "";
    if (base.empty()) return cleanPath(name, style);
    if (name.empty()) return cleanPath(base, style);
    const char separator = style == PathStyle::Windows ? '\\' : '/';
    std::string joined;
    joined.reserve(base.size() + 1 + name.size());
    joined.append(base);
    // "C:" + "x" is "C:x" (relative to that drive's folder), as the system reads it.
    bool bareDrive = style == PathStyle::Windows && base.size() == 2 && volumeLength(base, style) == 2;
    if (!bareDrive) joined.push_back(separator);
    joined.append(name);
    std::string result = cleanPath(joined, style);
    // The name never turns a base into a network share it was not: "\" joined
    // with "host\share\x" is a folder on the current drive, not \\host\share.
    if (style == PathStyle::Windows && volumeLength(result, style) > 2) {
        std::string head = cleanPath(base, style);
        if (volumeLength(head, style) <= 2) {
            if (!isSeparator(head.back(), style)) head.push_back(separator);
            std::size_t skip = 0;
            while (skip < name.size() && isSeparator(name[skip], style)) ++skip;
            result = cleanPath(head.append(name.substr(skip)), style);
        }
    }
    return result;
}

std::string parentPath(std::string_view path, PathStyle style) {
    std::size_t volume = volumeLength(path, style);
    std::size_t i = path.size();
    while (i > volume && !isSeparator(path[i - 1], style)) --i;
    std::string folder = cleanPath(path.substr(volume, i - volume), style);
    if (folder == "." && volume > 2) return std::string(path.substr(0, volume));
    return std::string(path.substr(0, volume)) + folder;
}

std::string withForwardSlashes(std::string_view path, PathStyle style) {
    std::string out(path);
    if (style == PathStyle::Windows)
        for (char& c : out)
            if (c == '\\') c = '/';
    return out;
}

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (style != PathStyle::Windows) return !path.empty() && path[0] == '/';
    std::size_t volume = volumeLength(path, style);
    if (volume > 2) return true;  // a network share
    return volume == 2 && path.size() > 2 && isSeparator(path[2], style);
}

std::optional<std::string> pathUnder(std::string_view base, std::string_view path, PathStyle style) {
    std::string cleanBase = cleanPath(base, style);
    std::string cleanFull = cleanPath(path, style);
    // Windows names do not tell case apart; POSIX names do.
    auto same = [style](char a, char b) {
        if (style != PathStyle::Windows) return a == b;
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    };
    if (cleanFull.size() < cleanBase.size() ||
        !std::equal(cleanBase.begin(), cleanBase.end(), cleanFull.begin(), same))
        return std::nullopt;
    if (cleanFull.size() == cleanBase.size()) return std::string();
    std::size_t rest = cleanBase.size();
    // A base ending in a separator ("/" or "C:\") is followed at once by the first name.
    if (!isSeparator(cleanBase.back(), style)) {
        if (!isSeparator(cleanFull[rest], style)) return std::nullopt;  // "/a/bc" is not under "/a/b"
        ++rest;
    }
    return withForwardSlashes(cleanFull.substr(rest), style);
}

bool hasHiddenName(std::string_view path, PathStyle style) {
    bool atNameStart = true;
    for (char c : path) {
        if (atNameStart && c == '.') return true;
        atNameStart = isSeparator(c, style);
    }
    return false;
}
