#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "context/journal.hpp"
#include "http/body_decoding.hpp"

// The bodies of the routes that take paths. The change-root, make-folder and remove
// routes: a path.
struct PathRequest {
    std::string path;
};

// The bodies of the tree's rename and delete routes; paths relative to the project
// root, as the other file routes take them.
struct RenameRequest {
    std::string from;
    std::string to;
};

struct EntryRequest {
    std::string path;
};

// Each returns the decoder's message when the body cannot be decoded.
inline std::optional<std::string> decodeBody(std::string_view body, PathRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}

inline std::optional<std::string> decodeBody(std::string_view body, RenameRequest& record) {
    return decodeTextFields(body, {{"from", &record.from}, {"to", &record.to}});
}

inline std::optional<std::string> decodeBody(std::string_view body, EntryRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}

// The checkpoint restore's body: {"conversation", "run", "step"?, "path"?, "choices"?:
// {path: "before" | "keep"}}.
struct RestoreRequest {
    RestoreAsk ask;
};
std::optional<std::string> decodeBody(std::string_view body, RestoreRequest& record);

// The full path of an entry inside the project: nothing for an empty path, the root
// itself or a path that leads out of it ("../x").
std::optional<std::string> entryInProject(const std::string& root, const std::string& path);

// The same entry as a path relative to the root, "/" between names, no "." or "..".
std::optional<std::string> entryUnderRoot(const std::string& root, const std::string& path);
