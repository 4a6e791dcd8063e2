#include "server/router.hpp"

#include "card/agent_card.hpp"
#include "exec/git_handlers.hpp"
#include "exec/handlers.hpp"
#include "fs/handlers.hpp"
#include "server/bridge_challenge.hpp"
#include "server/conversation_routes.hpp"
#include "context/page_policy.hpp"
#include "server/start_folder_handler.hpp"
#include "server/status_socket.hpp"
#include "server/terminal_socket.hpp"

namespace {

constexpr Accepts studioAnyMethod{Callers::Studio, Methods::Any, Token::Required};
constexpr Accepts studioReadOnly{Callers::Studio, Methods::ReadOnly, Token::Required};
constexpr Accepts studioPostOnly{Callers::Studio, Methods::PostOnly, Token::Required};
// A change the checkpoint journal records under the run and step the request names.
constexpr Accepts studioRecorded{Callers::Studio, Methods::PostOnly, Token::Required, Work::MayBlock, StepMarks::Taken};
// A whole conversation as data: bounded below the program's own body limit.
constexpr Accepts studioConversation = studioPostOnly.withBodyMax(&Limits::conversationMaxBody);
// A name or an id: a small body.
constexpr Accepts studioSmallPost = studioPostOnly.withBodyMax(&Limits::unusedBodyMax);
// Upgrades are GET requests by the protocol.
constexpr Accepts studioSocket{Callers::Studio, Methods::ReadOnly, Token::Required};
// The agent card, made from memory: answered on the event loop.
constexpr Accepts anyPage{Callers::AnyPage, Methods::Any, Token::NotNeeded, Work::Quick};
// A read of a file just read, from the system's cache, is answered on the event loop.
constexpr Accepts studioTriesFirst{Callers::Studio, Methods::Any, Token::Required, Work::TriesFirst};
// Answered from memory alone, on the event loop.
constexpr Accepts studioQuick{Callers::Studio, Methods::Any, Token::Required, Work::Quick};
// The previewed page's own origin is opaque and it has no token: its files are open
// to any page that knows the run's key in their addresses, for reading only.
constexpr Accepts previewPage{Callers::AnyPage, Methods::ReadOnly, Token::NotNeeded};

// Its own names and the allowed origin's host; the token when one is set; nothing
// under /api/ ever runs as a page.
Gate agentGate(const Settings& settings) {
    return Gate{agentPort, settings.allowedOrigin, true, settings.token, "/api/", false, errorReply,
                "Authorization, Content-Type", studioPagePolicy()};
}

}  // namespace

Router::Router(Context& context, const StaticFiles& files)
    : RouteTable(agentGate(context.settings), context,
                 {
                     {"/api/fs/tree", studioAnyMethod, handleTree},
                     {"/api/fs/read", studioTriesFirst, handleRead},
                     {"/api/fs/search", studioReadOnly, handleSearch},
                     {"/api/fs/resolve", studioAnyMethod, handleResolve},
                     {"/api/fs/write", studioRecorded, receiveWrite},
                     {"/api/fs/home", studioAnyMethod, handleHome},
                     {"/api/fs/browse", studioAnyMethod, handleBrowse},
                     {"/api/fs/chdir", studioPostOnly, handleChdir},
                     {"/api/fs/mkdir", studioPostOnly, handleMkdir},
                     {"/api/fs/remove", studioRecorded, handleRemove},
                     {"/api/fs/rename", studioRecorded, handleRename},
                     {"/api/fs/delete", studioRecorded, handleDelete},
                     {"/api/checkpoints/timeline", studioReadOnly, handleTimeline},
                     {"/api/checkpoints/version", studioReadOnly, handleKeptVersion},
                     {"/api/checkpoints/restore", studioRecorded, handleRestore},
                     {"/api/conversations/list", studioReadOnly, handleConversationList},
                     {"/api/conversations/read", studioReadOnly, handleConversationRead},
                     {"/api/conversations/save", studioConversation, handleConversationSave},
                     {"/api/conversations/rename", studioSmallPost, handleConversationRename},
                     {"/api/conversations/delete", studioSmallPost, handleConversationDelete},
                     {"/api/start-folder", studioQuick, handleStartFolder},
                     {"/api/preview-base", studioQuick, handlePreviewBase},
                     {previewFilesPrefix, previewPage, handlePreviewFile},
                     {"/api/exec/run", studioRecorded, handleRun},
                     {"/api/exec/stream", studioRecorded, handleStream},
                     {"/api/code/map", studioReadOnly, handleCodeMap},
                     {"/api/git/status", studioReadOnly, handleGitStatus},
                     {"/api/git/diff", studioReadOnly, handleGitDiff},
                     {"/api/git/log", studioReadOnly, handleGitLog},
                     {"/api/git/branches", studioReadOnly, handleGitBranches},
                     {"/api/git/stage", studioPostOnly, handleGitStage},
                     {"/api/git/unstage", studioPostOnly, handleGitUnstage},
                     {"/api/git/discard", studioPostOnly, handleGitDiscard},
                     {"/api/git/commit", studioPostOnly, handleGitCommit},
                     {"/api/git/switch", studioPostOnly, handleGitSwitch},
                     {"/api/git/branch", studioPostOnly, handleGitCreateBranch},
                     {"/api/bridge/challenge", studioAnyMethod, handleBridgeChallenge},
                     {"/api/status/socket", studioSocket, openStatusSocket},
                     {"/api/terminal/socket", studioSocket, openTerminalSocket},
                     {"/.well-known/agent-card.json", anyPage, handleAgentCard},
                 },
                 [&files](const Request& request, Reply& reply) { files.serve(request, reply); }) {}
