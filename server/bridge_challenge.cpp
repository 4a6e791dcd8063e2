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
    plainTextReply(reply, jsonObjectLine({{"challenge", challenge},
                                          {"answer", bridgeAnswer(key.secret, challenge)},
                                          {"ticket", studioTicket(key.secret, challenge, secondsNow())}}));
}
