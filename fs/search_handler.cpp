#include "fs/handlers.hpp"
#include "fs/project_search.hpp"
#include "http/limits.hpp"
#include "http/request_rules.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "http/query.hpp"

void handleSearch(const Request& request, Reply& reply, Context& context) {
    auto query = firstQueryValue(request.query, "query");
    if (!query || query->empty()) {
        errorReply(reply, 400, "missing query");
        return;
    }
    const std::uint64_t queryMax = limits().searchQueryMax;
    if (query->size() > queryMax) {
        errorReply(reply, 400, "query longer than " + std::to_string(queryMax) + " bytes");
        return;
    }
    const std::string root = context.root.copy();
    const std::string asked = firstQueryValue(request.query, "path").value_or("");
    // A path from the top of a drive ("/x", or "\\x" on Windows) is never one inside the root.
    const bool rooted = !asked.empty() && (asked[0] == '/' || (platform::nativePathStyle == PathStyle::Windows &&
                                                               asked[0] == '\\'));
    const std::string folder = isAbsolutePath(asked) || rooted ? cleanPath(asked) : joinPath(root, asked);
    auto folderPath = pathUnder(root, folder);
    if (!folderPath) {
        errorReply(reply, 403, "outside the project: " + asked);
        return;
    }
    // The walk never follows links; neither does the way to where it starts.
    std::string step = root;
    for (std::size_t from = 0; from < folderPath->size();) {
        std::size_t slash = folderPath->find('/', from);
        if (slash == std::string::npos) slash = folderPath->size();
        step = joinPath(step, folderPath->substr(from, slash - from));
        if (platform::namesLink(step)) {
            errorReply(reply, 403, "outside the project (a link): " + asked);
            return;
        }
        from = slash + 1;
    }
    if (!platform::isFolder(folder)) {
        errorReply(reply, 404, "no such folder: " + asked);
        return;
    }
    const std::string include = firstQueryValue(request.query, "include").value_or("");
    const std::string exclude = firstQueryValue(request.query, "exclude").value_or("");
    if (include.size() > queryMax || exclude.size() > queryMax) {
        errorReply(reply, 400, "include and exclude of at most " + std::to_string(queryMax) + " bytes each");
        return;
    }
    SearchOptions options{firstQueryValue(request.query, "case").value_or("1") != "0",
                          firstQueryValue(request.query, "word").value_or("0") == "1",
                          firstQueryValue(request.query, "regex").value_or("0") == "1", PathGlobs(include),
                          PathGlobs(exclude)};
    std::string json;
    JsonWriter writer(json);
    if (!searchProject(folder, *folderPath, *query, writer, options)) {
        errorReply(reply, 400, "not a valid regular expression");
        return;
    }
    writer.endLine();
    plainTextReply(reply, std::move(json));
}
