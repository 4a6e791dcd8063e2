#include "bridge/upstream_choice.hpp"

#include <charconv>

#include "bridge/upstream_client.hpp"
#include "http/limits.hpp"

std::optional<UpstreamAddress> usableUpstream(std::string_view text, std::string_view what, std::string& problem) {
    const std::string name(what);
    auto address = parseUpstreamAddress(text, problem);
    if (!address) {
        problem = name + " is unusable: " + problem;
        return std::nullopt;
    }
    int port = 0;
    const auto& digits = address->port;
    auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (failed != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
        problem = name + " is unusable: its port is not a number from 1 to 65535";
        return std::nullopt;
    }
    if (isAgentItself(*address)) {
        problem = name + " names port 8080 on this machine, which is the agent's own; run the model "
                         "server on another port (llama.cpp's server: --port 8081)";
        return std::nullopt;
    }
    if (address->tls && !upstreamTlsSupported()) {
        problem = name + " is an https address, but this build reaches plain http:// model servers only";
        return std::nullopt;
    }
    return address;
}

std::optional<std::string> keyProblem(std::string_view key) {
    if (key.size() > limits().upstreamKeyMax)
        return "the key is longer than " + std::to_string(limits().upstreamKeyMax.value) + " characters";
    for (unsigned char c : key)
        if (c < 0x21 || c > 0x7e) return "the key holds a space, a line break or a character that is not plain ASCII";
    return std::nullopt;
}

std::string keyEnding(std::string_view key) {
    if (key.size() < 16) return "";
    return std::string(key.substr(key.size() - 4));
}
