#include "fs/path_globs.hpp"

PathGlobs::PathGlobs(std::string_view list) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        while (item.size() > 1 && item.back() == '/') item.remove_suffix(1);
        if (item.substr(0, 2) == "./") item.remove_prefix(2);
        if (!item.empty()) patterns_.emplace_back(item);
    }
}

bool globMatches(std::string_view pattern, std::string_view text) {
    // reach[j]: the first i pattern characters can match the first j text characters.
    std::vector<char> reach(text.size() + 1, 0), next(text.size() + 1, 0);
    reach[0] = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool doubleStar = pattern[i] == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*';
        if (pattern[i] == '*') {
            const bool crosses = doubleStar;
            if (doubleStar) ++i;
            // "**/" also matches no folder at all.
            const bool slashAfter = doubleStar && i + 1 < pattern.size() && pattern[i + 1] == '/';
            char carried = 0;
            for (std::size_t j = 0; j <= text.size(); ++j) {
                if (j > 0 && !crosses && text[j - 1] == '/') carried = 0;
                carried = carried || reach[j];
                next[j] = carried;
            }
            if (slashAfter) {
                // The "/" after "**" is optional where no folder was taken.
                const std::vector<char> starred = next;
                ++i;
                for (std::size_t j = 0; j <= text.size(); ++j) {
                    const bool viaSlash = j > 0 && text[j - 1] == '/' && starred[j - 1];
                    next[j] = viaSlash || reach[j];
                }
            }
        } else {
            next[0] = 0;
            for (std::size_t j = 1; j <= text.size(); ++j) {
                const char c = text[j - 1];
                next[j] = reach[j - 1] && (pattern[i] == c || (pattern[i] == '?' && c != '/'));
            }
        }
        reach.swap(next);
    }
    return reach[text.size()] != 0;
}

bool PathGlobs::matches(std::string_view path) const {
    for (const std::string& pattern : patterns_) {
        if (pattern.find('/') == std::string::npos) {
            for (std::string_view rest = path; !rest.empty();) {
                std::size_t slash = rest.find('/');
                if (globMatches(pattern, rest.substr(0, slash))) return true;
                rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            }
            continue;
        }
        // The whole path, or a folder on it: "src/gen" excludes what is under it.
        for (std::size_t end = 0; end != std::string_view::npos;) {
            end = path.find('/', end + 1);
            if (globMatches(pattern, path.substr(0, end))) return true;
        }
    }
    return false;
}
