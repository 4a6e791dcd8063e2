#include "bridge/bridge_routes.hpp"

#include "bridge/error_mapping.hpp"
#include "http/json_writer.hpp"

namespace {

void jsonAnswer(Reply& reply, unsigned status, JsonPieces body) {
    reply.status = status;
    reply.setHeader("Content-Type", "application/json; charset=utf-8");
    reply.setHeader("Cache-Control", "no-store");
    reply.body = std::move(body);
}

void refuseInJson(Reply& reply, unsigned status, std::string_view message) {
    jsonAnswer(reply, status, {errorBody(message)});
}

void health(const Request&, Reply& reply, BridgeContext& context) {
    const UpstreamView view = context.watch.view();
    if (!view.up)
        return refuseInJson(reply, 503, view.message.empty() ? "the model server has not been reached yet" : view.message);
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("status");
    json.string("ok");
    json.key("upstream");
    json.string(context.upstream ? context.upstream->text : "");
    json.key("models");
    json.beginArray();
    for (const auto& model : view.models) json.string(model);
    json.endArray();
    json.endObject();
    json.endLine();
    jsonAnswer(reply, 200, {std::move(out)});
}

void prompt(const PromptRequest& body, const Request& request, Reply& reply, BridgeContext& context) {
    PromptOutcome outcome = answerPrompt(context, body, request.clientGone);
    if (outcome.clientGone) {
        reply.dropConnection = true;  // the studio went away: nothing to send
        return;
    }
    jsonAnswer(reply, outcome.status, std::move(outcome.body));
}

constexpr Accepts studioOrNoPageGet{Callers::StudioOrNoPage, Methods::ReadOnly, Token::NotNeeded};
constexpr Accepts studioOrNoPagePost{Callers::StudioOrNoPage, Methods::PostOnly, Token::NotNeeded};

}  // namespace

BridgeRoutes::BridgeRoutes(BridgeContext& context)
    : RouteTable(Gate{bridgePort, context.settings.allowedOrigin, false, "", "", true, refuseInJson}, context,
                 {
                     {"/health", studioOrNoPageGet, health},
                     {"/api/v1/prompt", studioOrNoPagePost, prompt},
                 },
                 [&context](const Request& request, Reply& reply) {
                     // Other paths are refused to other senders before they are told apart.
                     if (!studioOrNoPage(request.values("Origin"), request.header("Sec-Fetch-Site"),
                                         context.settings.allowedOrigin))
                         return refuseInJson(reply, 403, "Forbidden: origin not allowed");
                     refuseInJson(reply, 404, "Not found");
                 }) {}
