// vantrel-bridge: the local orchestrator. The studio sends its prompts here
// (http://localhost:3001), and the bridge has an OpenAI-compatible model server
// answer them: Ollama, llama.cpp's server, vLLM, LM Studio or a hosted API.
#include <cstdio>
#include <cstdlib>

#include "bridge/bridge_routes.hpp"
#include "bridge/model_windows.hpp"
#include "bridge/bridge_settings.hpp"
#include "bridge/upstream_client.hpp"
#include "bridge/upstream_state.hpp"
#include "http/loopback_server.hpp"
#include "pairing/pairing_key.hpp"
#include "platform/environment.hpp"
#include "http/console.hpp"

namespace {

std::optional<UpstreamAddress> settledUpstream(const BridgeSettings& settings, std::string& problem) {
    auto address = parseUpstreamAddress(settings.upstream, problem);
    if (!address) {
        problem = "VANTREL_LLM_URL is unusable: " + problem;
        return std::nullopt;
    }
    if (isAgentItself(*address)) {
        problem = "VANTREL_LLM_URL names port 8080 on this machine, which is the agent's own; run the model "
                  "server on another port (llama.cpp's server: --port 8081)";
        return std::nullopt;
    }
    if (address->tls && !upstreamTlsSupported()) {
        problem = "VANTREL_LLM_URL is an https address, but this build reaches plain http:// model servers only";
        return std::nullopt;
    }
    return address;
}

}  // namespace

int main() {
    platform::prepareConsole();
    const BridgeSettings settings = bridgeSettings(platform::environmentValue);
    for (const auto& problem : settings.problems) logLine(problem);
    std::string problem;
    const std::optional<UpstreamAddress> upstream = settledUpstream(settings, problem);
    if (!problem.empty()) logLine(problem);

    printLine("🌉 Vantrel bridge at http://localhost:" + std::to_string(bridgePort) + " sends prompts to " +
              (upstream ? upstream->text : std::string("no model server")) +
              (settings.upstreamChosen ? "" : " (a local Ollama; VANTREL_LLM_URL names another server)") + "\n");
    if (!upstreamTlsSupported()) printLine("   This build reaches plain http:// model servers only.\n");
    if (!settings.models.fallback.empty()) printLine("   Default model: " + settings.models.fallback + "\n");

    // Made now if the agent has not made it yet; without it the studio sends this bridge nothing.
    if (const PairingKey key = loadPairingKey(); !key.problem.empty())
        logLine(key.problem + "; the studio cannot tell this bridge from a stranger and sends it no prompt");

    UpstreamWatch watch(upstream, settings.key, problem, !settings.upstreamChosen);
    ModelWindows windows(upstream, settings.key);
    watch.onModels([&windows](const std::vector<std::string>& models, const std::string& body) { windows.learn(models, body); });
    watch.start();
    ToolModes toolModes(settings.tools);
    BridgeContext context{settings, upstream, watch, toolModes, windows};
    BridgeRoutes routes(context);
    // The agent's time limits and cap (and settings); the studio's prompt carries the
    // whole conversation, far beyond any context window, yet within this body limit.
    ConnectionLimits limits;
    limits.maxBody = 32 * 1024 * 1024;
    readConnectionLimits(limits);
    logLine(serveLoopback(bridgePort, routes, limits));
    // Ends here without destroying the watch: its thread still waits on the watch's
    // state, and destroying that under it would hang the exit.
    std::fflush(nullptr);
    std::_Exit(1);
}
