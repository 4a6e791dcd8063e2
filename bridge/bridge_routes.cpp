#include "bridge/bridge_routes.hpp"

#include <boost/beast/http/field.hpp>

#include "bridge/error_mapping.hpp"
#include "bridge/pairing_gate.hpp"
#include "bridge/request_gate.hpp"
#include "server/json_writer.hpp"

namespace http = boost::beast::http;

namespace {

std::vector<std::string_view> values(const BridgeRequest& request, http::field field) {
    std::vector<std::string_view> found;
    auto [first, last] = request.equal_range(field);
    for (auto it = first; it != last; ++it) found.push_back(it->value());
    return found;
}

BridgeReply jsonReply(unsigned status, JsonPieces body) {
    BridgeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

BridgeReply refused(unsigned status, std::string_view message) { return jsonReply(status, {errorBody(message)}); }

// Anyone may learn that the bridge is there and whether it can answer now; a challenge
// adds the bridge's proof, and only the user's studio (a valid ticket) hears which
// model server it uses, its models and what went wrong.
BridgeReply health(BridgeContext& context, const BridgeRequest& request) {
    const std::string_view challenge = challengeOfTarget(request.target());
    const std::string_view ticket = request[ticketHeader];
    ChallengeAnswer proof;
    if (!challenge.empty()) {
        proof = answerChallenge(challenge);
        if (proof.refusal) return refused(proof.refusal->status, proof.refusal->message);
    }
    if (!ticket.empty())
        if (auto refusal = checkTicket(ticket)) return refused(refusal->status, refusal->message);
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
        json.string(context.upstream ? context.upstream->text : "");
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
    return jsonReply(view.up ? 200 : 503, {std::move(out)});
}

BridgeReply preflight(BridgeContext& context, const BridgeRequest& request) {
    const std::string_view origin = request[http::field::origin];
    const std::string_view method = request[http::field::access_control_request_method];
    if (!preflightAllowed(origin, method, context.settings.allowedOrigin))
        return refused(403, "Forbidden: this preflight is not granted");
    BridgeReply reply;
    reply.status = 204;
    reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    reply.headers.emplace_back("Access-Control-Allow-Headers", std::string("Authorization, Content-Type, ") + ticketHeader);
    reply.headers.emplace_back("Access-Control-Max-Age", "600");
    return reply;
}

BridgeReply route(BridgeContext& context, const BridgeRequest& request, const std::function<bool()>& clientGone) {
    std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    const bool known = path == "/health" || path == "/api/v1/prompt";
    if (!known) return refused(404, "Not found");
    if (request.method() == http::verb::options) return preflight(context, request);
    if (path == "/health") {
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return refused(405, "Method not allowed");
        return health(context, request);
    }
    if (request.method() != http::verb::post) return refused(405, "Method not allowed");
    // Another account's program, or a page that is not the user's studio, may not spend the model key.
    if (auto refusal = checkTicket(request[ticketHeader])) return refused(refusal->status, refusal->message);
    PromptOutcome outcome = answerPrompt(context, request.body(), clientGone);
    if (outcome.clientGone) {
        BridgeReply gone;
        gone.drop = true;
        return gone;
    }
    return jsonReply(outcome.status, std::move(outcome.body));
}

}  // namespace

BridgeReply routeBridgeRequest(BridgeContext& context, const BridgeRequest& request,
                               const std::function<bool()>& clientGone) {
    if (!bridgeHostAllowed(values(request, http::field::host))) return refused(403, "Forbidden: host not allowed");
    if (!bridgeSenderAllowed(values(request, http::field::origin), request["Sec-Fetch-Site"],
                             context.settings.allowedOrigin))
        return refused(403, "Forbidden: origin not allowed");
    BridgeReply reply = route(context, request, clientGone);
    // Only the studio's own origin may read the answers.
    reply.headers.emplace_back("Access-Control-Allow-Origin", context.settings.allowedOrigin);
    reply.headers.emplace_back("Vary", "Origin");
    return reply;
}
