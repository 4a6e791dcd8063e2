#pragma once
// The head of a reply whose length is known, written straight into one string.
#include <cstdint>
#include <optional>
#include <string>

#include "http/http_types.hpp"

// The same bytes Beast writes for this reply, without filling its field list (an
// allocation per header) on the way of every reply. Nothing for the rarer replies
// whose head Beast's own rules shape: another version than 1.1, a status without a
// known reason or one that carries no body, a header of the reply that frames the
// body or the connection itself.
std::optional<std::string> directReplyHead(const RawRequest& raw, const Reply& reply, bool keepAlive,
                                           std::uint64_t contentLength);
