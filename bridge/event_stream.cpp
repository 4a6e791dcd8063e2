#include "bridge/event_stream.hpp"
#include "http/limits.hpp"

bool EventStreamParser::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (afterCR_) {
            afterCR_ = false;
            if (c == '\n') continue;  // the LF of a CRLF that came in a later read
        }
        if (c == '\r' || c == '\n') {
            afterCR_ = c == '\r';
            line(pending_);
            pending_.clear();
            continue;
        }
        if (pending_.size() >= limits().upstreamEventLineMax) return false;
        pending_.push_back(c);
    }
    return true;
}

void EventStreamParser::finish() {
    pending_.clear();
    dispatch();
}

void EventStreamParser::line(std::string_view text) {
    if (text.empty()) return dispatch();
    if (text.front() == ':') return;  // a comment: keep-alive pings
    const auto colon = text.find(':');
    std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field == "data") {
        if (hasData_) data_.push_back('\n');
        data_.append(value);
        hasData_ = true;
    } else if (field == "event") {
        type_.assign(value);
    } else if (field == "error") {
        // llama.cpp's server reports a failure after its stream began as an
        // `error: {…}` line, no standard field: it is taken as an error event.
        if (hasData_) data_.push_back('\n');
        data_.append(value);
        hasData_ = true;
        type_ = "error";
    }
}

void EventStreamParser::dispatch() {
    // An event without data is dropped, but its type is still cleared.
    if (hasData_) handler_(type_.empty() ? std::string_view("message") : std::string_view(type_), data_);
    type_.clear();
    data_.clear();
    hasData_ = false;
}
