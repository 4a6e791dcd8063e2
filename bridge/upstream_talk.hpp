#pragma once
// The request and the streamed reply over an open connection, plain or TLS.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/version.hpp>

#include "bridge/upstream_client.hpp"
#include "bridge/upstream_driver.hpp"
#include "http/limits.hpp"

// Holds references only, so what they refer to must outlive the call.
struct UpstreamCall {
    const UpstreamAddress& address;
    const OutgoingRequest& request;
    const TimeLimits& limits;
    ReplySink& sink;
    UpstreamDriver& driver;
    Clock::time_point started;

    // Counts from the start of the exchange, not from now.
    Clock::time_point after(Seconds span) const {
        return started + std::chrono::duration_cast<Clock::duration>(span);
    }
};

namespace upstream_detail {

inline ExchangeOutcome failed(ExchangeFailure failure, std::string detail) {
    ExchangeOutcome outcome;
    outcome.failure = failure;
    outcome.detail = std::move(detail);
    return outcome;
}

// Only for steps that did not complete: anything but clientGone is reported as a timeout.
inline ExchangeOutcome interrupted(UpstreamDriver::Result result, TimeLimitKind limit) {
    if (result == UpstreamDriver::Result::clientGone) return failed(ExchangeFailure::clientGone, "");
    ExchangeOutcome outcome = failed(ExchangeFailure::timeout, "");
    outcome.limit = limit;
    return outcome;
}

}  // namespace upstream_detail

template <class Stream>
ExchangeOutcome talkToUpstream(Stream& stream, UpstreamCall& call) {
    namespace http = boost::beast::http;
    using namespace upstream_detail;
    using Result = UpstreamDriver::Result;

    http::request<http::string_body> request{call.request.post ? http::verb::post : http::verb::get,
                                             call.request.target, 11};
    request.set(http::field::host, call.address.hostHeader());
    request.set(http::field::user_agent, "vantrel-bridge");
    request.set(http::field::accept, call.request.post ? "text/event-stream, application/json" : "application/json");
    request.set(http::field::connection, "close");
    if (!call.request.key.empty()) request.set(http::field::authorization, "Bearer " + call.request.key);
    if (call.request.post) {
        request.set(http::field::content_type, "application/json");
        request.body() = call.request.body;
    }
    request.prepare_payload();

    const auto total = call.after(call.limits.total);
    const auto firstToken = std::min(total, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                              call.limits.firstToken));
    auto limitAt = [&](Clock::time_point deadline, TimeLimitKind kind) {
        return deadline == total ? TimeLimitKind::total : kind;
    };

    boost::system::error_code error;
    auto written = [&](auto handler) { http::async_write(stream, request, handler); };
    if (auto result = call.driver.step(written, firstToken, error); result != Result::completed)
        return interrupted(result, limitAt(firstToken, TimeLimitKind::firstToken));
    if (error) return failed(ExchangeFailure::broken, "sending the request: " + error.message());

    boost::beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits().upstreamHeaderMax.value));
    parser.body_limit(boost::none);  // an answer is bounded by its time limits and max_tokens
    auto headRead = [&](auto handler) { http::async_read_header(stream, buffer, parser, handler); };
    if (auto result = call.driver.step(headRead, firstToken, error); result != Result::completed)
        return interrupted(result, limitAt(firstToken, TimeLimitKind::firstToken));
    if (error) return failed(ExchangeFailure::broken, "reading the reply's head: " + error.message());

    ExchangeOutcome outcome;
    outcome.status = parser.get().result_int();
    call.sink.onHead(outcome.status, parser.get()[http::field::content_type]);

    auto deadline = firstToken;
    TimeLimitKind waitingFor = TimeLimitKind::firstToken;
    char chunk[16 * 1024];
    while (!parser.is_done() && !call.sink.finished()) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        auto someRead = [&](auto handler) { http::async_read_some(stream, buffer, parser, handler); };
        if (auto result = call.driver.step(someRead, deadline, error); result != Result::completed)
            return interrupted(result, limitAt(deadline, waitingFor));
        if (error == http::error::need_buffer) error = {};
        const std::size_t got = sizeof chunk - parser.get().body().size;
        if (got > 0 && call.sink.onBytes({chunk, got})) {
            waitingFor = TimeLimitKind::gap;
            deadline = std::min(total, Clock::now() + std::chrono::duration_cast<Clock::duration>(call.limits.gap));
        }
        if (error) return failed(ExchangeFailure::broken, "the reply broke off: " + error.message());
    }
    return outcome;
}
