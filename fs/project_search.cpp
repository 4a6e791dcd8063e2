#include "fs/project_search.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/files.hpp"
#include "platform/path_rules.hpp"

namespace {

bool skippedFolder(const std::string& name) { return name == ".git" || name == "node_modules"; }

// Cuts text to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cutLine(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

class Search {
public:
    Search(std::string_view query, JsonWriter& writer, const SearchLimits& limits)
        : query_(query), finder_(query_.begin(), query_.end()), writer_(writer), limits_(limits) {}

    // False once the match limit is reached, which ends the walk.
    bool walk(const std::string& folder, const std::string& prefix) {
        std::vector<platform::DirEntry> entries;
        if (platform::listFolder(folder, entries)) return true;  // an unreadable folder holds nothing to find
        for (const auto& entry : entries) {
            std::string path = prefix.empty() ? entry.name : prefix + '/' + entry.name;
            std::string full = joinPath(folder, entry.name);
            if (entry.isDir) {
                if (skippedFolder(entry.name)) continue;
                if (!walk(full, path)) return false;
            } else if (entry.isPlainFile && entry.size <= limits_.maxFileBytes) {
                if (!searchFile(full, path)) return false;
            }
        }
        return true;
    }

    bool truncated() const { return truncated_; }
    std::size_t filesSearched() const { return filesSearched_; }

private:
    bool searchFile(const std::string& full, const std::string& path) {
        // Never more than the limit, whatever size the file claims (procfs claims 0): one
        // that grew past it since the listing, or never ends, is left out.
        if (platform::readFileUpTo(full, static_cast<std::size_t>(limits_.maxFileBytes), bytes_)) return true;
        std::string_view text(bytes_);
        if (text.substr(0, limits_.binaryProbeBytes).find('\0') != std::string_view::npos) return true;
        ++filesSearched_;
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
    const SearchLimits& limits_;
    std::string bytes_;  // reused from file to file
    std::size_t matches_ = 0;
    std::size_t filesSearched_ = 0;
    bool truncated_ = false;
};

}  // namespace

void searchProject(const std::string& folder, const std::string& folderPath, std::string_view query,
                   JsonWriter& writer, const SearchLimits& limits) {
    Search search(query, writer, limits);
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
}
