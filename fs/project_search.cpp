#include "fs/project_search.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <vector>

#include "platform/files.hpp"
#include "platform/path_rules.hpp"

namespace {

bool skippedFolder(const std::string& name) { return name == ".git" || name == "node_modules"; }

// Cuts text to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cutLine(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out; while it continues a character, the cut moves back.
    // For "aé" (3 bytes) and a limit of 2, text[2] is the second byte of "é", so end drops to 1
    // and "a" remains.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool wordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

class Search {
public:
    Search(std::string_view query, JsonWriter& writer, const SearchOptions& options, const SearchLimits& limits,
           std::optional<std::regex> pattern)
        : query_(options.caseSensitive ? std::string(query) : lowered(query)),
          finder_(query_.begin(), query_.end()),
          writer_(writer),
          options_(options),
          limits_(limits),
          pattern_(std::move(pattern)) {}

    // False once the match limit is reached, which ends the walk.
    bool walk(const std::string& folder, const std::string& prefix) {
        std::vector<platform::DirEntry> entries;
        if (platform::listFolder(folder, entries)) return true;  // an unreadable folder holds nothing to find
        for (const auto& entry : entries) {
            std::string path = prefix.empty() ? entry.name : prefix + '/' + entry.name;
            std::string full = joinPath(folder, entry.name);
            if (entry.isDir) {
                if (skippedFolder(entry.name) || options_.exclude.matches(path)) continue;
                if (!walk(full, path)) return false;
            } else if (entry.isPlainFile && entry.size <= limits_.maxFileBytes && wanted(path)) {
                if (!searchFile(full, path)) return false;
            }
        }
        return true;
    }

    bool truncated() const { return truncated_; }
    std::size_t filesSearched() const { return filesSearched_; }

private:
    bool wanted(const std::string& path) const {
        return (options_.include.empty() || options_.include.matches(path)) && !options_.exclude.matches(path);
    }

    bool plainQuery() const { return options_.caseSensitive && !options_.wholeWord && !pattern_; }

    // Whether the line holds the query as the options take it.
    bool lineMatches(std::string_view line) {
        if (pattern_) {
            if (line.size() > limits_.maxRegexLineBytes) return false;
            try {
                return std::regex_search(line.begin(), line.end(), *pattern_);
            } catch (const std::regex_error&) {
                return false;  // too complex for this line: taken as no match
            }
        }
        std::string_view haystack = line;
        if (!options_.caseSensitive) {
            folded_ = lowered(line);
            haystack = folded_;
        }
        for (auto at = haystack.begin();;) {
            at = std::search(at, haystack.end(), finder_);
            if (at == haystack.end()) return false;
            const std::size_t start = static_cast<std::size_t>(at - haystack.begin());
            const std::size_t end = start + query_.size();
            if (!options_.wholeWord ||
                ((start == 0 || !wordByte(line[start - 1])) && (end >= line.size() || !wordByte(line[end]))))
                return true;
            ++at;
        }
    }

    // Line by line, for the options the whole-text scan cannot take.
    bool searchLines(std::string_view text, const std::string& path) {
        std::size_t line = 1;
        for (std::size_t start = 0; start <= text.size(); ++line) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view lineText = text.substr(start, end - start);
            if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
            if (lineMatches(lineText)) {
                if (matches_ == limits_.maxMatches) {
                    truncated_ = true;
                    return false;
                }
                writeMatch(path, line, lineText);
            }
            if (end == text.size()) break;
            start = end + 1;
        }
        return true;
    }

    bool searchFile(const std::string& full, const std::string& path) {
        // Never more than the limit, whatever size the file claims (procfs claims 0): one
        // that grew past it since the listing, or never ends, is left out.
        if (platform::readFileUpTo(full, static_cast<std::size_t>(limits_.maxFileBytes), bytes_)) return true;
        std::string_view text(bytes_);
        if (text.substr(0, limits_.binaryProbeBytes).find('\0') != std::string_view::npos) return true;
        ++filesSearched_;
        if (!plainQuery()) return searchLines(text, path);
        std::size_t line = 1;
        std::size_t counted = 0;  // line holds the number of the line at this offset
        auto at = text.begin();
        for (;;) {
            at = std::search(at, text.end(), finder_);
            if (at == text.end()) return true;
            std::size_t offset = static_cast<std::size_t>(at - text.begin());
            line += static_cast<std::size_t>(std::count(text.begin() + counted, at, '\n'));
            std::size_t start = text.rfind('\n', offset);
            start = start == std::string_view::npos ? 0 : start + 1;
            std::size_t end = text.find('\n', offset);
            if (end == std::string_view::npos) end = text.size();
            if (matches_ == limits_.maxMatches) {
                truncated_ = true;
                return false;
            }
            writeMatch(path, line, text.substr(start, end - start));
            // One match per line: go on after its break, which the next count includes.
            counted = end;
            if (end == text.size()) return true;
            at = text.begin() + static_cast<std::ptrdiff_t>(end + 1);
        }
    }

    void writeMatch(const std::string& path, std::size_t line, std::string_view lineText) {
        // In a file with CRLF line ends the "\r" is still part of the line here.
        if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
        writer_.beginObject();
        writer_.key("path");
        writer_.string(path);
        writer_.key("line");
        writer_.integer(static_cast<std::int64_t>(line));
        writer_.key("text");
        writer_.string(cutLine(lineText, limits_.maxLineBytes));
        writer_.endObject();
        ++matches_;
    }

    std::string query_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> finder_;
    JsonWriter& writer_;
    const SearchOptions& options_;
    const SearchLimits& limits_;
    std::optional<std::regex> pattern_;
    std::string folded_;  // a line's lower-case copy, reused
    std::string bytes_;  // reused from file to file
    std::size_t matches_ = 0;
    std::size_t filesSearched_ = 0;
    bool truncated_ = false;
};

}  // namespace

bool searchProject(const std::string& folder, const std::string& folderPath, std::string_view query,
                   JsonWriter& writer, const SearchOptions& options, const SearchLimits& limits) {
    std::optional<std::regex> pattern;
    if (options.regex) {
        std::string source(query);
        if (options.wholeWord) source = "\\b(?:" + source + ")\\b";
        auto flags = std::regex::ECMAScript | std::regex::optimize;
        if (!options.caseSensitive) flags |= std::regex::icase;
        try {
            pattern.emplace(source, flags);
        } catch (const std::regex_error&) {
            return false;
        }
    }
    Search search(query, writer, options, limits, std::move(pattern));
    writer.beginObject();
    writer.key("matches");
    writer.beginArray();
    search.walk(folder, folderPath);
    writer.endArray();
    writer.key("truncated");
    writer.boolean(search.truncated());
    writer.key("filesSearched");
    writer.integer(static_cast<std::int64_t>(search.filesSearched()));
    writer.endObject();
    return true;
}
