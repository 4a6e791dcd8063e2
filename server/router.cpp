#include "server/router.hpp"

#include "card/agent_card.hpp"
#include "exec/run_handler.hpp"
#include "exec/stream_handler.hpp"
#include "fs/handlers.hpp"
#include "server/bridge_challenge.hpp"
#include "server/request_checks.hpp"
#include "server/request_rules.hpp"
#include "server/start_folder_handler.hpp"

namespace {

constexpr Accepts studioAnyMethod{Callers::Studio, Methods::Any, Token::Required};
constexpr Accepts studioPostOnly{Callers::Studio, Methods::PostOnly, Token::Required};
constexpr Accepts anyPage{Callers::AnyPage, Methods::Any, Token::NotNeeded};

bool underApi(std::string_view path) { return path.starts_with("/api/"); }

}  // namespace

Router::Router(Context& context, const StaticFiles& files)
    : context_(context),
      files_(files),
      routes_{
          {"/api/fs/tree", studioAnyMethod, handleTree},
          {"/api/fs/read", studioAnyMethod, handleRead},
          {"/api/fs/write", studioPostOnly, receiveWrite},
          {"/api/fs/home", studioAnyMethod, handleHome},
          {"/api/fs/browse", studioAnyMethod, handleBrowse},
          {"/api/fs/chdir", studioPostOnly, handleChdir},
          {"/api/fs/mkdir", studioPostOnly, handleMkdir},
          {"/api/fs/remove", studioPostOnly, handleRemove},
          {"/api/start-folder", studioAnyMethod, handleStartFolder},
          {"/api/exec/run", studioPostOnly, handleRun},
          {"/api/exec/stream", studioPostOnly, handleStream},
          {"/api/bridge/challenge", studioAnyMethod, handleBridgeChallenge},
          {"/.well-known/agent-card.json", anyPage, handleAgentCard},
      } {}

Router::Admission Router::admit(const Request& request, Reply& reply) const {
    const Settings& settings = context_.settings;
    // Nothing under /api/ may ever run as a page, refusals and misses included.
    if (underApi(request.path)) markNotADocument(reply);
    if (requestChecks && !hostAllowed(request, settings)) {
        errorReply(reply, 403, "Forbidden: host not allowed");
        return {true, nullptr};
    }
    const Route* route = nullptr;
    for (const auto& candidate : routes_)
        if (candidate.path == request.path) route = &candidate;
    if (!route) {
        if (!underApi(request.path)) markNotFrameable(reply);
        return {false, nullptr};
    }
    const Accepts& accepts = route->accepts;
    if (requestChecks && accepts.callers == Callers::Studio && !senderAllowed(request, settings)) {
        errorReply(reply, 403, "Forbidden: origin not allowed");
        return {true, route};
    }
    enableCors(reply, settings.allowedOrigin);
    if (requestChecks && accepts.token == Token::Required && !settings.token.empty() &&
        !tokenPresented(request, settings.token)) {
        errorReply(reply, 401, "Unauthorized: missing or wrong token");
        return {true, route};
    }
    if (accepts.methods == Methods::PostOnly && request.method != "POST") {
        errorReply(reply, 405, "Method not allowed");
        return {true, route};
    }
    return {false, route};
}

std::unique_ptr<BodySink> Router::bodySink(const Admission& admission, const Request& request) const {
    if (admission.refused || !admission.route) return nullptr;
    return admission.route->openSink(request, context_);
}

void Router::serve(const Admission& admission, const Request& request, Reply& reply, BodySink* sink) const {
    if (admission.route) admission.route->act(request, reply, context_, sink);
    else files_.serve(request, reply);
}

void Router::dispatch(const Request& request, Reply& reply) const {
    Admission admission = admit(request, reply);
    if (!admission.refused) serve(admission, request, reply);
}
