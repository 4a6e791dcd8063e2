#include "http/route_table.hpp"
#include "http/step_mark.hpp"

namespace {

bool methodAccepted(Methods methods, std::string_view method) {
    switch (methods) {
        case Methods::Any: return true;
        case Methods::ReadOnly: return method == "GET" || method == "HEAD";
        case Methods::PostOnly: return method == "POST";
    }
    // Reached only by a value outside the enumeration, which is then refused.
    return false;
}

bool senderAccepted(Callers callers, const Request& request, const Gate& gate) {
    switch (callers) {
        case Callers::Studio: return senderAllowed(request, gate.allowedOrigin);
        case Callers::StudioOrNoPage:
            return studioOrNoPage(request.values("Origin"), request.header("Sec-Fetch-Site"), gate.allowedOrigin);
        case Callers::AnyPage: return true;
    }
    return false;
}

void grantPreflight(Reply& reply, const Gate& gate) {
    reply.status = 204;
    reply.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    reply.setHeader("Access-Control-Allow-Headers", gate.preflightHeaders);
    reply.setHeader("Access-Control-Max-Age", "600");
}

}  // namespace

bool gateRefuses(const Gate& gate, const Accepts* accepts, const Request& request, Reply& reply, bool upgrades) {
    const bool marked = !gate.documentPrefix.empty();
    // Nothing under the prefix may ever run as a page, refusals and misses included.
    if (marked && request.path.starts_with(gate.documentPrefix)) markNotADocument(reply);
    if (gate.answersPreflight) {
        // Only the studio's origin may read the answers, refusals included.
        reply.setHeader("Access-Control-Allow-Origin", gate.allowedOrigin);
        reply.setHeader("Vary", "Origin");
    }
    const std::string_view alsoHost = gate.servesOriginHost ? hostOfOrigin(gate.allowedOrigin) : std::string_view();
    if (!hostAllowed(request.values("Host"), gate.port, alsoHost)) {
        gate.refuse(reply, 403, "Forbidden: host not allowed");
        return true;
    }
    if (!accepts) {
        if (marked && !request.path.starts_with(gate.documentPrefix)) markNotFrameable(reply, gate.pagePolicy);
        return false;
    }
    if (!senderAccepted(accepts->callers, request, gate)) {
        gate.refuse(reply, 403, "Forbidden: origin not allowed");
        return true;
    }
    if (gate.answersPreflight && request.method == "OPTIONS") {
        if (preflightAllowed(request.header("Origin"), request.header("Access-Control-Request-Method"),
                             gate.allowedOrigin))
            grantPreflight(reply, gate);
        else
            gate.refuse(reply, 403, "Forbidden: this preflight is not granted");
        return true;
    }
    if (!gate.answersPreflight) enableCors(reply, gate.allowedOrigin);
    if (accepts->token == Token::Required && !gate.token.empty() && !tokenPresented(request, gate.token) &&
        !(upgrades && tokenOffered(request, gate.token))) {
        gate.refuse(reply, 401, "Unauthorized: missing or wrong token");
        return true;
    }
    if (!methodAccepted(accepts->methods, request.method)) {
        gate.refuse(reply, 405, "Method not allowed");
        return true;
    }
    if (!request.header(stepMarkHeader).empty()) {
        if (accepts->marks != StepMarks::Taken) {
            gate.refuse(reply, 400, "this route's changes are not recorded: it takes no step mark");
            return true;
        }
        if (!parseStepMark(request.header(stepMarkHeader))) {
            gate.refuse(reply, 400, "malformed step mark: expected conversation/run/step");
            return true;
        }
    }
    return false;
}
