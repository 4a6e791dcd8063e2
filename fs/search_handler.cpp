/*
 * Checks a search request and runs it: the asked folder is resolved to a path under the project
 * root, refused if a link lies on the way, and handed to searchProject, whose JSON becomes the
 * reply.
 */
#include "fs/handlers.hpp"
#include "fs/project_search.hpp"
#include "http/request_rules.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "server/query.hpp"

namespace {
constexpr std::size_t maxQueryBytes = 1000;
}  // namespace

void handleSearch(const Request& request, Reply& reply, Context& context) {
    auto query = firstQueryValue(request.query, "query");
    if (!query || query->empty()) {
        errorReply(reply, 400, "missing query");
        return;
    }
    if (query->size() > maxQueryBytes) {
        errorReply(reply, 400, "query longer than 1000 bytes");
        return;
    }
    // Copied once, so the checks below agree on one root even if it is replaced meanwhile.
    const std::string root = context.root.copy();
    const std::string asked = firstQueryValue(request.query, "path").value_or("");
    const std::string folder = isAbsolutePath(asked) ? cleanPath(asked) : joinPath(root, asked);
    // No value means outside the root; an empty one is the root itself, and the loop below then
    // has nothing to test.
    auto folderPath = pathUnder(root, folder);
    if (!folderPath) {
        errorReply(reply, 403, "outside the project: " + asked);
        return;
    }
    // The walk never follows links; neither does the way to where it starts.
    std::string step = root;
    // Tests each folder on the way down: for "src/lib" first "src", then "src/lib". After the last
    // name, from passes the end and the loop stops.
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
    std::string json;
    JsonWriter writer(json);
    searchProject(folder, *folderPath, *query, writer);
    writer.endLine();
    jsonReply(reply, std::move(json));
}
