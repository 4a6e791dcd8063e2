#include "server/router.hpp"

#include "card/agent_card.hpp"
#include "exec/run_handler.hpp"
#include "fs/handlers.hpp"
#include "server/request_rules.hpp"

Router::Router(Context& context, const StaticFiles& files)
    : context_(context),
      files_(files),
      routes_{
          {"/api/fs/tree", handleTree},
          {"/api/fs/read", handleRead},
          {"/api/fs/write", handleWrite},
          {"/api/fs/home", handleHome},
          {"/api/fs/browse", handleBrowse},
          {"/api/fs/chdir", handleChdir},
          {"/api/fs/mkdir", handleMkdir},
          {"/api/exec/run", handleRun},
          {"/.well-known/agent-card.json", handleAgentCard},
      } {}

void Router::dispatch(const Request& request, Reply& reply) const {
    if (!hostAllowed(request, context_.settings)) {
        errorReply(reply, 403, "Forbidden: host not allowed");
        return;
    }
    for (const auto& route : routes_) {
        if (route.path == request.path) {
            route.handler(request, reply, context_);
            return;
        }
    }
    files_.serve(request, reply);
}
