/*
 * Decodes the rename and delete bodies into their records, and resolves a path inside the project
 * to a full one.
 */
#include "fs/entry_request.hpp"

#include "http/body_decoding.hpp"
#include "platform/path_rules.hpp"

std::optional<std::string> decodeBody(std::string_view body, RenameRequest& record) {
    return decodeTextFields(body, {{"from", &record.from}, {"to", &record.to}});
}

std::optional<std::string> decodeBody(std::string_view body, EntryRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}

std::optional<std::string> entryInProject(const std::string& root, const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::string full = joinPath(root, path);
    auto inside = pathUnder(root, full);
    // No value means outside the root, an empty one the root itself; neither counts as an entry.
    if (!inside || inside->empty()) return std::nullopt;
    return full;
}
