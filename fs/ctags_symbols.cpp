#include "fs/ctags_symbols.hpp"

#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "platform/program.hpp"
#include "http/limits.hpp"

namespace {


// What a map shows: definitions a reader navigates by. Locals, parameters,
// imports, document headings and data keys are left out.
constexpr std::array<std::string_view, 27> keptKinds{
    "alias",     "class",     "constant",  "define",   "enum",      "func",      "function",
    "generator", "implementation", "interface", "macro", "method",  "module",    "namespace",
    "object",    "package",   "protocol",  "prototype", "record",   "struct",    "trait",
    "type",      "typedef",   "union",     "variable", "getter",    "setter"};

bool keptKind(std::string_view kind) {
    for (auto kept : keptKinds)
        if (kind == kept) return true;
    return false;
}

std::string_view text(const boost::json::object& object, std::string_view key) {
    const auto* found = object.if_contains(key);
    if (!found || !found->is_string()) return {};
    const auto& value = found->get_string();
    return {value.data(), value.size()};
}

}  // namespace

bool ctagsCanName(std::string_view path) {
    if (path.empty() || path.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) return false;
    const char last = path.back();
    return last != ' ' && last != '\t' && last != '\f' && last != '\v';
}

void readCtagsJson(std::string_view output, std::unordered_map<std::string, FileSymbols>& into) {
    boost::json::parse_options options;
    options.max_depth = 4;
    for (std::size_t from = 0; from < output.size();) {
        std::size_t end = output.find('\n', from);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(from, end - from);
        from = end + 1;
        if (line.empty() || line.size() > limits().ctagsLineMax) continue;
        boost::system::error_code error;
        boost::json::value value = boost::json::parse(line, error, {}, options);
        if (error || !value.is_object()) continue;
        const auto& tag = value.get_object();
        if (text(tag, "_type") != "tag" || tag.contains("scope")) continue;
        const std::string_view kind = text(tag, "kind");
        const std::string_view name = text(tag, "name");
        std::string_view path = text(tag, "path");
        if (!keptKind(kind) || name.empty() || name.size() > limits().ctagsNameMax || !path.starts_with("./")) continue;
        path.remove_prefix(2);
        FileSymbols& symbols = into[std::string(path)];
        if (symbols.size() < limits().ctagsSymbolsPerFileMax) symbols.push_back(std::string(kind) + ' ' + std::string(name));
    }
}

TagRun runCtags(const std::string& root, const std::vector<std::string>& paths, std::chrono::milliseconds limit) {
    TagRun run;
    platform::ProgramRequest request;
    request.program = "ctags";
    // --options=NONE must come first; the list comes on standard input, each name
    // behind "./" so that none reads as an option (the list may hold options too).
    request.args = {"--options=NONE", "--quiet",   "--links=no",          "--recurse=no", "--sort=no",
                    "--fields=NFK",   "--extras=", "--output-format=json", "-f",           "-",
                    "-L",             "-"};
    request.folder = root;
    for (const auto& path : paths) {
        request.input += "./";
        request.input += path;
        request.input += '\n';
    }
    request.limit = limit;
    request.mostOutput = limits().ctagsOutputMax;
    platform::ProgramRun ran = platform::runProgram(request);
    if (ran.notFound) {
        run.missing = true;
        return run;
    }
    run.failure = ran.failure;
    // What it printed before a bound ended it still counts: whole lines only.
    readCtagsJson(ran.output, run.symbols);
    return run;
}
