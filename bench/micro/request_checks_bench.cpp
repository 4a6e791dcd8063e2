// What the gate and the connection registry cost one request: the host, sender and
// token checks of a studio request that passes them, and a kept-alive connection's
// registry steps (waiting for the head, then serving), beside a crowd of others.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <deque>
#include <memory>

#include "http/connection_registry.hpp"
#include "http/route_table.hpp"

namespace {

void gateOfAStudioRequest(benchmark::State& state) {
    const Gate gate{8080, "http://localhost:8080", true, "0123456789abcdef0123456789abcdef0123456789abcdef", "/api/",
                    false, errorReply};
    const Accepts accepts{Callers::Studio, Methods::Any, Token::Required};
    RawRequest raw{boost::beast::http::verb::get, "/api/fs/read?path=src/index.js", 11};
    raw.set(boost::beast::http::field::host, "localhost:8080");
    raw.set(boost::beast::http::field::origin, "http://localhost:8080");
    raw.set("Sec-Fetch-Site", "same-origin");
    raw.set("Sec-Fetch-Dest", "empty");
    raw.set(tokenHeader, gate.token);
    const Request request{raw, "GET", "/api/fs/read", "path=src/index.js", nullptr};
    for (auto _ : state) {
        Reply reply;
        benchmark::DoNotOptimize(gateRefuses(gate, &accepts, request, reply, false));
    }
}
BENCHMARK(gateOfAStudioRequest);

void registryStepsOfARequest(benchmark::State& state) {
    ConnectionRegistry registry(1000);
    std::deque<ConnectionRegistry::Slot> others;
    for (int i = 0; i < state.range(0); ++i) others.emplace_back(registry, nullptr);
    ConnectionRegistry::Slot slot(registry, nullptr);
    for (auto _ : state) {
        slot.waiting();
        benchmark::DoNotOptimize(slot.serving());
    }
}
BENCHMARK(registryStepsOfARequest)->Arg(0)->Arg(500);

}  // namespace
