#pragma once
// The file-service routes, one action each; what each accepts is declared in the route table.
#include <memory>
#include <string_view>

#include "fs/path_request.hpp"
#include "http/body_sink.hpp"
#include "context/context.hpp"
#include "http/http_types.hpp"

void handleTree(const Request& request, Reply& reply, Context& context);
void handleRead(const Request& request, Reply& reply, Context& context);
// Where a path (absolute, or relative to the root) really leads, and whether that is inside the root.
void handleResolve(const Request& request, Reply& reply, Context& context);
void handleSearch(const Request& request, Reply& reply, Context& context);
// The write route takes its body as it arrives.
std::unique_ptr<BodySink> receiveWrite(const Request& request, Context& context);
void handleHome(const Request& request, Reply& reply, Context& context);
void handleBrowse(const Request& request, Reply& reply, Context& context);
void handleChdir(const PathRequest& body, const Request& request, Reply& reply, Context& context);
void handleMkdir(const PathRequest& body, const Request& request, Reply& reply, Context& context);
void handleRemove(const PathRequest& body, const Request& request, Reply& reply, Context& context);
// The tree's rename (never over an existing name) and delete (a file, a link or a whole folder).
void handleRename(const RenameRequest& body, const Request& request, Reply& reply, Context& context);
void handleDelete(const EntryRequest& body, const Request& request, Reply& reply, Context& context);
// The checkpoints: the timeline of a conversation's runs, a kept version, a restore.
void handleTimeline(const Request& request, Reply& reply, Context& context);
void handleKeptVersion(const Request& request, Reply& reply, Context& context);
void handleRestore(const RestoreRequest& body, const Request& request, Reply& reply, Context& context);
// The live preview: where its project files are (a gated answer), and those files.
inline constexpr std::string_view previewFilesPrefix = "/preview/";
void handlePreviewBase(const Request& request, Reply& reply, Context& context);
void handlePreviewFile(const Request& request, Reply& reply, Context& context);

// GET /api/code/map: the project's map of folders, files and the symbols each file
// defines, cut to a budget in tokens, the folders nearest to the `near` paths first.
void handleCodeMap(const Request& request, Reply& reply, Context& context);
