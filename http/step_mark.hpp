#pragma once
// Which run and step of which conversation a request belongs to, so that the
// checkpoint journal can file the change it makes: the header's text is
// "<conversation>/<run>/<step>", the first two of letters, digits, "-" and "_" (at
// most 64), the step a number. A route takes the header only when its row says so.
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

inline constexpr std::string_view stepMarkHeader = "X-Vantrel-Step";

struct StepMark {
    std::string conversation;
    std::string run;
    unsigned step = 0;
};

std::optional<StepMark> parseStepMark(std::string_view text);
// The request's mark; nothing when it carries none (the gate refuses a malformed one).
std::optional<StepMark> stepMarkOf(const Request& request);
// Conversation and run names as the header takes them.
bool validJournalName(std::string_view name);
