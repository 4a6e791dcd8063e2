// The live preview's project files. The previewed page runs sandboxed in an origin
// of its own (opaque), so the agent's API refuses it; its relative addresses lead
// here, under a key the studio alone learns (through the gated API), so that no
// other site can read the project through these addresses.
#include "fs/handlers.hpp"
#include "fs/path_request.hpp"
#include "http/json_writer.hpp"
#include "http/mime_sniff.hpp"
#include "http/request_rules.hpp"
#include "platform/path_rules.hpp"
#include "platform/real_place.hpp"
#include "platform/streamed_file.hpp"
#include "http/content_type.hpp"
#include "context/page_policy.hpp"

namespace {

// Keys compared without stopping at the first difference, so timing tells nothing.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

void handlePreviewBase(const Request&, Reply& reply, Context& context) {
    applicationJsonReply(reply,
                         jsonObjectLine({{"base", std::string(previewFilesPrefix) + context.root.project().previewKey + "/"}}));
}

void handlePreviewFile(const Request& request, Reply& reply, Context& context) {
    // Whatever it holds, a reply here is held as the previewed page is, read fresh
    // each time, and readable by that page's opaque origin ("null": its fetches and
    // modules) and by no other origin.
    reply.setHeader("Content-Security-Policy", previewPagePolicy);
    reply.setHeader("X-Content-Type-Options", "nosniff");
    reply.setHeader("Cache-Control", "no-store");
    reply.setHeader("Access-Control-Allow-Origin", "null");
    const RootCell::Project project = context.root.project();
    std::string_view rest = std::string_view(request.path).substr(previewFilesPrefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !sameKey(rest.substr(0, slash), project.previewKey)) {
        errorReply(reply, 404, "not found");
        return;
    }
    // Hidden names (".env", ".git/...") are never served to a page, neither by the
    // name asked for nor by the name where a link leads: a script it loads could read them.
    const std::string path(rest.substr(slash + 1));
    auto full = entryInProject(project.root, path);
    const platform::RealPlace root = platform::realPlace(project.root);
    if (!full || hasHiddenName(path) || !root.exists) {
        errorReply(reply, 404, "not found");
        return;
    }
    std::string bytes;
    std::unique_ptr<platform::StreamedFile> streamed;
    std::string place;
    if (platform::readInsideForReply(root.place, *full, sniffLength, bytes, streamed, place)) {
        errorReply(reply, 404, "not found: " + path);
        return;
    }
    auto placeInProject = pathUnder(root.place, place);
    if (!placeInProject || placeInProject->empty() || hasHiddenName(*placeInProject)) {
        errorReply(reply, 404, "not found: " + path);
        return;
    }
    std::string_view type = contentTypeByExtension(path);
    reply.status = 200;
    reply.setHeader("Content-Type", type.empty() ? sniffContentType(bytes) : type);
    if (streamed) reply.body = std::shared_ptr<platform::StreamedFile>(std::move(streamed));
    else reply.body = std::move(bytes);
}
