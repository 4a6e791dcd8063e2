#include "server/bridge_challenge.hpp"

#include "pairing/pairing_key.hpp"
#include "pairing/pairing_proof.hpp"
#include "platform/random.hpp"
#include "http/json_writer.hpp"
#include "http/request_rules.hpp"

void handleBridgeChallenge(const Request&, Reply& reply, Context&) {
    // Read at each use: the bridge may have made the key after the agent started.
    const PairingKey key = loadPairingKey();
    reply.setHeader("Cache-Control", "no-store");
    if (key.secret.empty()) {
        errorReply(reply, 503, key.problem);
        return;
    }
    const std::string challenge = platform::randomHex(32);
    std::string out;
    JsonWriter json(out);
    json.beginObject();
    json.key("challenge");
    json.string(challenge);
    json.key("answer");
    json.string(bridgeAnswer(key.secret, challenge));
    json.key("ticket");
    json.string(studioTicket(key.secret, challenge, secondsNow()));
    json.endObject();
    json.endLine();
    plainTextReply(reply, std::move(out));
}
