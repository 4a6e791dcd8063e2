#include "http/step_mark.hpp"

#include <algorithm>

bool validJournalName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<StepMark> parseStepMark(std::string_view text) {
    const auto first = text.find('/');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    StepMark mark;
    mark.conversation = std::string(text.substr(0, first));
    mark.run = std::string(text.substr(first + 1, second - first - 1));
    const std::string_view step = text.substr(second + 1);
    if (!validJournalName(mark.conversation) || !validJournalName(mark.run) || step.empty() || step.size() > 6 ||
        !std::all_of(step.begin(), step.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    mark.step = static_cast<unsigned>(std::stoul(std::string(step)));
    return mark;
}

std::optional<StepMark> stepMarkOf(const Request& request) {
    const std::string_view value = request.header(stepMarkHeader);
    if (value.empty()) return std::nullopt;
    return parseStepMark(value);
}

