#include "bridge/bridge_routes.hpp"

#include "bridge/error_mapping.hpp"
#include "bridge/pairing_gate.hpp"
#include "bridge/prompt_stream.hpp"
#include "bridge/upstream_setting.hpp"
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

// Anyone may learn that the bridge is there and whether it can answer now; a challenge
// adds the bridge's proof, and only the user's studio (a valid ticket) hears which
// model server it uses, its models and what went wrong.
void health(const Request& request, Reply& reply, BridgeContext& context) {
    const std::string target = "?" + request.query;
    const std::string_view challenge = challengeOfTarget(target);
    const std::string_view ticket = request.header(ticketHeader);
    ChallengeAnswer proof;
    if (!challenge.empty()) {
        proof = answerChallenge(challenge);
        if (proof.refusal) return refuseInJson(reply, proof.refusal->status, proof.refusal->message);
    }
    if (!ticket.empty())
        if (auto refusal = checkTicket(ticket)) return refuseInJson(reply, refusal->status, refusal->message);
    const bool trusted = !ticket.empty();
    const UpstreamView view = context.watch.view();
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("status");
    json.string(view.up ? "ok" : "unavailable");
    if (!proof.answer.empty()) {
        json.key("answer");
        json.string(proof.answer);
    }
    if (trusted && view.up) {
        json.key("upstream");
        const UpstreamTarget target = context.upstream.current();
        json.string(target.address ? target.address->text : "");
        json.key("models");
        json.beginArray();
        for (const auto& model : view.models) json.string(model);
        json.endArray();
    }
    if (trusted && !view.up) {
        json.key("error");
        json.beginObject();
        json.key("message");
        json.string(view.message.empty() ? "the model server has not been reached yet" : view.message);
        json.endObject();
    }
    json.endObject();
    json.endLine();
    jsonAnswer(reply, view.up ? 200 : 503, {std::move(out)});
}

void prompt(const PromptRequest& body, const Request& request, Reply& reply, BridgeContext& context) {
    // Another account's program, or a page that is not the user's studio, may not spend the model key.
    if (auto refusal = checkTicket(request.header(ticketHeader)))
        return refuseInJson(reply, refusal->status, refusal->message);
    if (wantsEventStream(request.header("Accept"))) {
        // What stops the prompt before it goes is answered in JSON, with its status; what
        // the server says after that comes as the stream's events.
        auto prepared = preparePrompt(context, body);
        if (auto* refused = std::get_if<PromptFailure>(&prepared))
            return refuseInJson(reply, refused->status, refused->message);
        reply.status = 200;
        reply.setHeader("Content-Type", "text/event-stream; charset=utf-8");
        reply.setHeader("Cache-Control", "no-store");
        reply.body = promptEventStream(context, std::move(std::get<PreparedPrompt>(prepared)), request.clientGone);
        return;
    }
    PromptOutcome outcome = answerPrompt(context, body, request.clientGone);
    if (outcome.clientGone) {
        reply.dropConnection = true;  // the studio went away: nothing to send
        return;
    }
    jsonAnswer(reply, outcome.status, std::move(outcome.body));
}

// The models the model server lists now, asked afresh: for the studio's choice of model
// per entry of its select. Only the user's studio (a valid ticket) hears them.
void models(const Request& request, Reply& reply, BridgeContext& context) {
    if (auto refusal = checkTicket(request.header(ticketHeader)))
        return refuseInJson(reply, refusal->status, refusal->message);
    const UpstreamTarget target = context.upstream.current();
    if (!target.address) return refuseInJson(reply, 503, target.problem);
    const UpstreamView view = context.watch.refresh();
    if (!view.up) return refuseInJson(reply, 503, view.message);
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("upstream");
    json.string(target.address->text);
    json.key("models");
    json.beginArray();
    for (const auto& model : view.models) json.string(model);
    json.endArray();
    // Each model's window where known, for the studio's prompt budget.
    json.key("windows");
    json.beginObject();
    for (const auto& model : view.models) {
        if (auto window = windowOf(context, model)) {
            json.key(model);
            json.integer(*window);
        }
    }
    json.endObject();
    json.key("max_tokens");
    json.integer(context.settings.maxTokens);
    json.endObject();
    json.endLine();
    jsonAnswer(reply, 200, {std::move(out)});
}

// Which model server the bridge asks, for the studio's settings; only the user's studio hears it.
void upstreamSetting(const Request& request, Reply& reply, BridgeContext& context) {
    if (auto refusal = checkTicket(request.header(ticketHeader)))
        return refuseInJson(reply, refusal->status, refusal->message);
    jsonAnswer(reply, 200, {upstreamSettingBody(context.upstream.current())});
}

// The user's choice of model server and key, from the studio's settings.
void chooseUpstreamSetting(const UpstreamRequest& body, const Request& request, Reply& reply, BridgeContext& context) {
    if (auto refusal = checkTicket(request.header(ticketHeader)))
        return refuseInJson(reply, refusal->status, refusal->message);
    const UpstreamChange change = chooseUpstream(context, body);
    if (change.status != 200) return refuseInJson(reply, change.status, change.message);
    jsonAnswer(reply, 200, {upstreamSettingBody(context.upstream.current())});
}

// Token counts of the studio's texts by the server's own tokenizer, or why there are none.
void countTokens(const TokenCountRequest& body, const Request& request, Reply& reply, BridgeContext& context) {
    if (auto refusal = checkTicket(request.header(ticketHeader)))
        return refuseInJson(reply, refusal->status, refusal->message);
    const TokenCounts counted = context.tokens.count(body.texts);
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("counts");
    if (counted.counts) {
        json.beginArray();
        for (auto count : *counted.counts) json.integer(count);
        json.endArray();
    } else {
        json.null();
        json.key("note");
        json.string(counted.note);
    }
    json.key("counted_by");
    json.string(counted.counts ? "tokenizer" : "none");
    json.endObject();
    json.endLine();
    jsonAnswer(reply, 200, {std::move(out)});
}

// The studio sends its ticket in a header of its own, which its preflight must name.
const std::string bridgePreflightHeaders = std::string("Authorization, Content-Type, ") + ticketHeader;

constexpr Accepts studioOrNoPageGet{Callers::StudioOrNoPage, Methods::ReadOnly, Token::NotNeeded};
// The probe reads what the upstream watch last saw (and the small pairing key): it is
// answered at once, however many prompts wait on the model server.
constexpr Accepts probe{Callers::StudioOrNoPage, Methods::ReadOnly, Token::NotNeeded, Work::Quick};
constexpr Accepts studioOrNoPagePost{Callers::StudioOrNoPage, Methods::PostOnly, Token::NotNeeded};

}  // namespace

BridgeRoutes::BridgeRoutes(BridgeContext& context)
    : RouteTable(Gate{bridgePort, context.settings.allowedOrigin, false, "", "", true, refuseInJson, bridgePreflightHeaders}, context,
                 {
                     {"/health", probe, health},
                     {"/api/v1/prompt", studioOrNoPagePost, prompt},
                     {"/api/v1/models", studioOrNoPageGet, models},
                     {"/api/v1/upstream", probe, upstreamSetting},
                     {"/api/v1/upstream/choose", studioOrNoPagePost, chooseUpstreamSetting},
                     {"/api/v1/tokens", studioOrNoPagePost, countTokens},
                 },
                 [&context](const Request& request, Reply& reply) {
                     // Other paths are refused to other senders before they are told apart.
                     if (!studioOrNoPage(request.values("Origin"), request.header("Sec-Fetch-Site"),
                                         context.settings.allowedOrigin))
                         return refuseInJson(reply, 403, "Forbidden: origin not allowed");
                     refuseInJson(reply, 404, "Not found");
                 }) {}
