#include <mutex>

#include "exec/git_command.hpp"
#include "exec/git_handlers.hpp"
#include "exec/git_status.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"
#include "http/limits.hpp"
#include "http/request_rules.hpp"
#include "http/query.hpp"

namespace {

// Two changes at once would fight over git's index lock: the studio's are one at a time.
std::mutex changes;

std::string trimmedLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Answers a failed run; true when it did.
bool refusedGit(const GitResult& result, Reply& reply) {
    if (result.ok()) return false;
    errorReply(reply, result.missing ? 503 : result.failure ? 504 : 409, result.reason());
    return true;
}

bool hasHead(const std::string& root) {
    return runGit(root, {"rev-parse", "--verify", "--quiet", "HEAD"}).ok();
}

void okReply(Reply& reply) { plainTextReply(reply, "{\"status\":\"ok\"}\n"); }

// The path of a change's body, or a refusal sent.
std::optional<std::string> pathOrRefuse(const std::string& root, const std::string& path, Reply& reply) {
    auto inside = gitPathInProject(root, path);
    if (!inside) errorReply(reply, 403, "outside the project: " + path);
    return inside;
}

void runChange(const std::string& root, std::vector<std::string> args, const std::string& said, Reply& reply) {
    GitResult result;
    {
        std::lock_guard lock(changes);
        result = runGit(root, std::move(args));
    }
    if (refusedGit(result, reply)) return;
    printLine("🌿 git " + said + "\n");
    okReply(reply);
}

// A text git printed, or its bytes marked as not text (a NUL in its first 8000 bytes).
void writeBlob(JsonWriter& writer, std::string_view key, const std::optional<std::string>& blob) {
    writer.key(key);
    if (!blob) writer.null();
    else writer.string(*blob);
}

}  // namespace

void handleGitStatus(const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    GitResult where = runGit(root, {"rev-parse", "--is-inside-work-tree", "--show-prefix"});
    if (where.missing) {
        plainTextReply(reply, jsonObjectLine({{"available", false},
                                              {"repository", false},
                                              {"reason", "git no está en el PATH de este equipo"}}));
        return;
    }
    const bool repository = where.ok() && where.output.compare(0, 5, "true\n") == 0;
    if (!repository) {
        plainTextReply(reply, jsonObjectLine({{"available", true}, {"repository", false}}));
        return;
    }
    const std::string prefix = trimmedLine(where.output.substr(5));
    // No optional locks: a refresh never takes the index's lock from a change made meanwhile.
    GitResult listed = runGit(root, {"--no-optional-locks", "status", "--porcelain=v2", "-z", "--branch",
                                     "--untracked-files=normal", "--", "."});
    if (refusedGit(listed, reply)) return;
    GitStatus status = parseGitStatus(listed.output);
    keepUnderPrefix(status, prefix);
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.members({{"available", true},
                    {"repository", true},
                    {"branch", status.branch},
                    {"commit", status.commit},
                    {"upstream", status.upstream},
                    {"ahead", status.ahead},
                    {"behind", status.behind}});
    writer.key("entries");
    writer.beginArray();
    std::size_t written = 0;
    for (const auto& entry : status.entries) {
        if (written++ == limits().gitEntriesMax) break;
        writer.beginObject();
        writer.members({{"path", entry.path}});
        if (!entry.origPath.empty()) writer.members({{"from", entry.origPath}});
        writer.members({{"staged", std::string_view(&entry.staged, 1)},
                        {"unstaged", std::string_view(&entry.unstaged, 1)},
                        {"untracked", entry.untracked},
                        {"conflicted", entry.conflicted}});
        writer.endObject();
    }
    writer.endArray();
    writer.key("truncated");
    writer.boolean(status.entries.size() > limits().gitEntriesMax);
    writer.endObject();
    writer.endLine();
    plainTextReply(reply, std::move(json));
}

void handleGitDiff(const Request& request, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    const std::string asked = firstQueryValue(request.query, "path").value_or("");
    auto path = pathOrRefuse(root, asked, reply);
    if (!path) return;
    if (*path == ".") {
        errorReply(reply, 400, "a file's path is needed");
        return;
    }
    const bool staged = firstQueryValue(request.query, "staged").value_or("") == "1";
    // A blob by its name (HEAD:./p or :./p, paths from the working folder); nothing when it is not there.
    bool tooLarge = false;
    auto blob = [&](const std::string& revision) -> std::optional<std::string> {
        GitResult result = runGit(root, {"cat-file", "blob", revision + "./" + *path});
        if (result.failure && !result.missing) tooLarge = true;
        if (!result.ok()) return std::nullopt;
        if (result.output.size() > limits().gitBlobMax) tooLarge = true;
        return std::move(result.output);
    };
    GitResult check = runGit(root, {"--version"});
    if (refusedGit(check, reply)) return;
    std::optional<std::string> original = staged ? (hasHead(root) ? blob("HEAD:") : std::nullopt) : blob(":");
    std::optional<std::string> modified = staged ? blob(":") : std::nullopt;
    auto binary = [](const std::optional<std::string>& text) {
        return text && text->substr(0, limits().gitBinaryProbe).find('\0') != std::string::npos;
    };
    const bool isBinary = binary(original) || binary(modified);
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.members({{"path", *path}, {"staged", staged}, {"binary", isBinary}, {"tooLarge", tooLarge}});
    if (!isBinary && !tooLarge) {
        writeBlob(writer, "original", original);
        // Unstaged: the other side is the work tree's file, read as any file is.
        if (staged) writeBlob(writer, "modified", modified);
    }
    writer.endObject();
    writer.endLine();
    plainTextReply(reply, std::move(json));
}

void handleGitLog(const Request& request, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    long long count = 20;
    if (auto asked = firstQueryValue(request.query, "count")) {
        try {
            count = std::stoll(*asked);
        } catch (...) {
            count = 0;
        }
        if (count < 1 || static_cast<std::uint64_t>(count) > limits().gitLogCountMax) {
            errorReply(reply, 400, "count must be from 1 to " + std::to_string(limits().gitLogCountMax.value));
            return;
        }
    }
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("commits");
    writer.beginArray();
    GitResult log = runGit(root, {"log", "-z", "--format=%H%n%an%n%at%n%s", "-n", std::to_string(count), "--"});
    if (!log.ok()) {
        // A repository without a commit yet has an empty log, not a failure.
        if (log.missing || log.failure || hasHead(root) || !runGit(root, {"rev-parse", "--git-dir"}).ok()) {
            refusedGit(log, reply);
            return;
        }
        log.output.clear();
    }
    std::string_view text = log.output;
    while (!text.empty()) {
        std::size_t end = text.find('\0');
        std::string_view record = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string_view fields[4];
        for (auto& field : fields) {
            std::size_t line = record.find('\n');
            field = record.substr(0, line);
            record = line == std::string_view::npos ? std::string_view() : record.substr(line + 1);
        }
        if (fields[0].empty()) continue;
        long long seconds = 0;
        try {
            seconds = std::stoll(std::string(fields[2]));
        } catch (...) {
        }
        writer.beginObject();
        writer.members({{"hash", fields[0]}, {"author", fields[1]}, {"time", seconds}, {"subject", fields[3]}});
        writer.endObject();
    }
    writer.endArray();
    writer.endObject();
    writer.endLine();
    plainTextReply(reply, std::move(json));
}

void handleGitBranches(const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    GitResult listed = runGit(root, {"for-each-ref", "--format=%(HEAD)%(refname)", "refs/heads/"});
    if (refusedGit(listed, reply)) return;
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    std::string current;
    writer.key("branches");
    writer.beginArray();
    std::string_view text = listed.output;
    constexpr std::string_view heads = "refs/heads/";
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() < 1 + heads.size() || line.substr(1, heads.size()) != heads) continue;
        std::string_view name = line.substr(1 + heads.size());
        if (line[0] == '*') current = std::string(name);
        writer.string(name);
    }
    writer.endArray();
    writer.key("current");
    writer.string(current);
    writer.endObject();
    writer.endLine();
    plainTextReply(reply, std::move(json));
}

void handleGitStage(const GitPathRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    auto path = pathOrRefuse(root, body.path, reply);
    if (!path) return;
    // -A: a deleted file's deletion is staged too.
    runChange(root, {"add", "-A", "--", *path}, "add " + *path, reply);
}

void handleGitUnstage(const GitPathRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    auto path = pathOrRefuse(root, body.path, reply);
    if (!path) return;
    // Before the first commit there is no HEAD to restore from: the path leaves the index.
    if (hasHead(root)) runChange(root, {"restore", "--staged", "--", *path}, "restore --staged " + *path, reply);
    else runChange(root, {"rm", "-r", "--cached", "--quiet", "--", *path}, "rm --cached " + *path, reply);
}

void handleGitDiscard(const GitPathRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    auto path = pathOrRefuse(root, body.path, reply);
    if (!path) return;
    runChange(root, {"restore", "--worktree", "--", *path}, "restore " + *path, reply);
}

void handleGitCommit(const GitCommitRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    if (body.message.find_first_not_of(" \t\r\n") == std::string::npos) {
        errorReply(reply, 400, "a commit needs a message");
        return;
    }
    if (body.message.size() > limits().gitMessageMax) {
        errorReply(reply, 400, "a commit message of at most " + bytesShown(limits().gitMessageMax));
        return;
    }
    // The message is one argument of -m: never parsed as an option, never seen by a shell.
    runChange(root, {"commit", "-m", body.message}, "commit", reply);
}

void handleGitSwitch(const GitBranchRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    if (!isBranchName(root, body.branch)) {
        errorReply(reply, 400, "not a branch name: " + body.branch);
        return;
    }
    runChange(root, {"switch", "--no-guess", body.branch}, "switch " + body.branch, reply);
}

void handleGitCreateBranch(const GitBranchRequest& body, const Request&, Reply& reply, Context& context) {
    const std::string root = context.root.copy();
    if (!isBranchName(root, body.branch)) {
        errorReply(reply, 400, "not a branch name: " + body.branch);
        return;
    }
    runChange(root, {"switch", "-c", body.branch}, "switch -c " + body.branch, reply);
}
