#include "exec/git_status.hpp"

#include <charconv>

namespace {

// The text after `count` space-separated fields of a record.
std::optional<std::string_view> afterFields(std::string_view record, int count) {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = record.find(' ', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    return record.substr(at);
}

long long number(std::string_view text) {
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void readHeader(std::string_view record, GitStatus& status) {
    auto space = record.find(' ', 2);
    if (space == std::string_view::npos) return;
    std::string_view name = record.substr(2, space - 2);
    std::string_view value = record.substr(space + 1);
    if (name == "branch.oid") status.commit = value == "(initial)" ? "" : std::string(value);
    else if (name == "branch.head") status.branch = value == "(detached)" ? "" : std::string(value);
    else if (name == "branch.upstream") status.upstream = std::string(value);
    else if (name == "branch.ab") {
        auto minus = value.find(" -");
        if (value.size() > 1 && value[0] == '+' && minus != std::string_view::npos) {
            status.ahead = number(value.substr(1, minus - 1));
            status.behind = number(value.substr(minus + 2));
        }
    }
}

}  // namespace

GitStatus parseGitStatus(std::string_view text) {
    GitStatus status;
    while (!text.empty()) {
        std::size_t end = text.find('\0');
        std::string_view record = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (record.size() < 2) continue;
        const char kind = record[0];
        if (kind == '#') {
            readHeader(record, status);
            continue;
        }
        GitStatusEntry entry;
        std::optional<std::string_view> path;
        if (kind == '?') {
            entry.untracked = true;
            path = record.substr(2);
        } else if ((kind == '1' || kind == '2' || kind == 'u') && record.size() >= 4) {
            entry.staged = record[2];
            entry.unstaged = record[3];
            entry.conflicted = kind == 'u';
            // 1 XY sub mH mI mW hH hI path; 2 adds a score; u has three stages' modes and names.
            path = afterFields(record, kind == '1' ? 8 : kind == '2' ? 9 : 10);
            if (kind == '2') {
                // The source path is the next NUL-ended field.
                std::size_t next = text.find('\0');
                entry.origPath = std::string(text.substr(0, next));
                text = next == std::string_view::npos ? std::string_view() : text.substr(next + 1);
            }
        }
        if (!path || path->empty()) continue;
        entry.path = std::string(*path);
        status.entries.push_back(std::move(entry));
    }
    return status;
}

void keepUnderPrefix(GitStatus& status, std::string_view prefix) {
    if (prefix.empty()) return;
    std::vector<GitStatusEntry> kept;
    for (auto& entry : status.entries) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0 || entry.path.size() == prefix.size()) continue;
        entry.path.erase(0, prefix.size());
        if (entry.origPath.compare(0, prefix.size(), prefix) == 0) entry.origPath.erase(0, prefix.size());
        else entry.origPath.clear();  // came from outside the project: shown as new here
        kept.push_back(std::move(entry));
    }
    status.entries = std::move(kept);
}
