#pragma once
// Where the model server is: an http or https base address such as
// "http://127.0.0.1:11434" or "https://api.example.com/v1".
#include <optional>
#include <string>
#include <string_view>

struct UpstreamAddress {
    bool tls = false;
    std::string host;  // without brackets for IPv6
    std::string port;
    std::string basePath;  // without its trailing "/"; may end in "/v1"
    std::string text;      // as the user wrote it, for messages

    // "/v1/chat/completions" under the base path, whether or not the base ends in "/v1".
    std::string endpoint(std::string_view name) const;
    // The Host header's value.
    std::string hostHeader() const;
};

// Nothing (with the reason in `error`) for anything but an http(s) address with a host.
std::optional<UpstreamAddress> parseUpstreamAddress(std::string_view text, std::string& error);

// The agent's own port on this machine, which a model server must never be taken for.
bool isAgentItself(const UpstreamAddress& address);
