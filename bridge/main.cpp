// vantrel-bridge: the local orchestrator. The studio sends its prompts here
// (http://localhost:3001), and the bridge has an OpenAI-compatible model server
// answer them: Ollama, llama.cpp's server, vLLM, LM Studio or a hosted API.
#include <cstdio>
#include <cstdlib>

#include "bridge/bridge_routes.hpp"
#include "bridge/model_windows.hpp"
#include "bridge/bridge_settings.hpp"
#include "bridge/saved_upstream.hpp"
#include "bridge/upstream_client.hpp"
#include "bridge/upstream_state.hpp"
#include "http/loopback_server.hpp"
#include "pairing/pairing_key.hpp"
#include "platform/environment.hpp"
#include "http/console.hpp"

namespace {

// The user's saved choice wins over the environment's: it is the one made last.
UpstreamTarget firstTarget(const BridgeSettings& settings) {
    UpstreamTarget target;
    const SavedUpstreamRead saved = readSavedUpstream(savedUpstreamPath());
    if (!saved.problem.empty()) logLine(saved.problem);
    if (saved.saved) {
        target.address = usableUpstream(saved.saved->url, "the saved model server address", target.problem);
        target.key = saved.saved->key;
        target.saved = true;
        if (target.address) return target;
        logLine(target.problem);
    }
    target = UpstreamTarget{};
    target.address = usableUpstream(settings.upstream, "VANTREL_LLM_URL", target.problem);
    target.key = settings.key;
    target.autodetected = !settings.upstreamChosen;
    return target;
}

}  // namespace

int main() {
    platform::prepareConsole();
    const BridgeSettings settings = bridgeSettings(platform::environmentValue);
    for (const auto& problem : settings.problems) logLine(problem);
    UpstreamChoice upstream(firstTarget(settings));
    const UpstreamTarget first = upstream.current();
    if (!first.problem.empty()) logLine(first.problem);

    printLine("🌉 Vantrel bridge at http://localhost:" + std::to_string(bridgePort) + " sends prompts to " +
              (first.address ? first.address->text : std::string("no model server")) +
              (first.saved ? " (as saved in the studio's settings)"
               : first.autodetected ? " (a local Ollama; VANTREL_LLM_URL names another server)" : "") + "\n");
    if (!upstreamTlsSupported()) printLine("   This build reaches plain http:// model servers only.\n");
    if (!settings.models.fallback.empty()) printLine("   Default model: " + settings.models.fallback + "\n");

    // Made now if the agent has not made it yet; without it the studio sends this bridge nothing.
    if (const PairingKey key = loadPairingKey(); !key.problem.empty())
        logLine(key.problem + "; the studio cannot tell this bridge from a stranger and sends it no prompt");

    UpstreamWatch watch(upstream);
    ModelWindows windows(upstream);
    watch.onModels([&windows](const std::vector<std::string>& models, const std::string& body) { windows.learn(models, body); });
    watch.start();
    ToolModes toolModes(settings.tools);
    TokenCounter tokens(upstream);
    BridgeContext context{settings, upstream, watch, toolModes, windows, tokens};
    BridgeRoutes routes(context);
    // The agent's time limits and cap (and settings), with the bridge's own body limit.
    Limits limits = ::limits();
    limits.maxBody.value = limits.bridgeMaxBody;
    logLine(serveLoopback(bridgePort, routes, limits));
    // Ends here without destroying the watch: its thread still waits on the watch's
    // state, and destroying that under it would hang the exit.
    std::fflush(nullptr);
    std::_Exit(1);
}
