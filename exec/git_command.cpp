#include "exec/git_command.hpp"

#include "platform/files.hpp"
#include "platform/path_rules.hpp"

std::string GitResult::reason() const {
    if (missing) return "git was not found on PATH";
    if (failure) return "git: " + *failure;
    std::string text = errors.empty() ? output : errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() > limits().gitReasonMax) text.resize(limits().gitReasonMax);
    return text.empty() ? "git ended with exit status " + std::to_string(exitCode) : text;
}

GitResult runGit(const std::string& root, std::vector<std::string> args, std::chrono::milliseconds limit) {
    std::vector<std::string> all{"--no-pager", "--literal-pathspecs", "-c", "core.quotepath=off", "-c",
                                 "color.ui=never", "-c", "core.fsmonitor=false", "-c", "advice.statusHints=false"};
    all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    platform::ProgramRequest request;
    request.program = "git";
    request.args = std::move(all);
    request.folder = root;
    request.limit = limit;
    platform::ProgramRun run = platform::runProgram(request);
    GitResult result;
    result.missing = run.notFound;
    result.failure = std::move(run.failure);
    result.exitCode = run.exitCode;
    result.output = std::move(run.output);
    result.errors = std::move(run.errors);
    return result;
}

std::optional<std::string> gitPathInProject(const std::string& root, const std::string& path) {
    if (path.empty()) return std::nullopt;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    auto inside = pathUnder(root, joinPath(root, path));
    if (!inside) return std::nullopt;
    if (inside->empty()) return std::string(".");
    // Each folder on the way must be one of the project's own, not a link to elsewhere;
    // the entry itself may be a link, which git keeps as a link and never follows.
    std::string step = root;
    for (std::size_t from = 0;;) {
        std::size_t slash = inside->find('/', from);
        if (slash == std::string::npos) break;
        step = joinPath(step, inside->substr(from, slash - from));
        if (platform::namesLink(step)) return std::nullopt;
        from = slash + 1;
    }
    return inside;
}

bool isBranchName(const std::string& root, const std::string& name) {
    if (name.empty() || name.size() > limits().gitBranchNameMax || name[0] == '-' || name.find("@{") != std::string::npos) return false;
    GitResult checked = runGit(root, {"check-ref-format", "--branch", name},
                                std::chrono::milliseconds(limits().gitCheckTimeLimitMs.value));
    std::string said = checked.output;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    return checked.ok() && said == name;
}
