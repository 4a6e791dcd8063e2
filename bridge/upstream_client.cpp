/*
 * Carries out one exchange as a chain of blocking steps: name lookup, connection, an optional TLS
 * handshake, then the request and reply. UpstreamDriver runs each step, and before a step on a new
 * object its abort hook is pointed at that object. Lookup, connection and handshake share a single
 * deadline. The first step that fails or is interrupted ends the exchange with its own
 * ExchangeOutcome.
 */
#include "bridge/upstream_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "bridge/upstream_talk.hpp"
#include "bridge/upstream_tls.hpp"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace upstream_detail;

ExchangeOutcome exchangeWithUpstream(const UpstreamAddress& address, const OutgoingRequest& request,
                                     const TimeLimits& limits, ReplySink& sink,
                                     const std::function<bool()>& clientGone) {
    if (address.tls && !upstreamTlsSupported())
        return failed(ExchangeFailure::unsupported, "this build reaches plain http:// model servers only");
    // An empty optional means this build connects by itself, so the code below goes on.
    if (address.tls)
        if (auto outcome = exchangeThroughSystemHttps(address, request, limits, sink, clientGone)) return *outcome;
    asio::io_context io;
    UpstreamDriver driver(io, clientGone);
    UpstreamCall call{address, request, limits, sink, driver, Clock::now()};
    // With a connect limit of 5 s, a lookup that takes 3 s leaves 2 s for connection and handshake
    // together.
    const auto connectBy = std::min(call.after(limits.connect), call.after(limits.total));

    tcp::resolver resolver(io);
    boost::system::error_code error;
    tcp::resolver::results_type endpoints;
    driver.onAbort([&] { resolver.cancel(); });
    auto resolved = [&](auto handler) {
        resolver.async_resolve(address.host, address.port,
                               [&endpoints, handler](boost::system::error_code e, tcp::resolver::results_type r) {
                                   // The endpoints must be stored before handler(e), which marks
                                   // the step as done.
                                   endpoints = std::move(r);
                                   handler(e);
                               });
    };
    if (auto result = driver.step(resolved, connectBy, error); result != UpstreamDriver::Result::completed)
        return interrupted(result, TimeLimitKind::connect);
    if (error) return failed(ExchangeFailure::unreachable, "cannot resolve " + address.host + ": " + error.message());

    tcp::socket socket(io);
    driver.onAbort([&] {
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    auto connected = [&](auto handler) { asio::async_connect(socket, endpoints, handler); };
    if (auto result = driver.step(connected, connectBy, error); result != UpstreamDriver::Result::completed)
        return interrupted(result, TimeLimitKind::connect);
    if (error == asio::error::connection_refused) return failed(ExchangeFailure::refused, error.message());
    if (error) return failed(ExchangeFailure::unreachable, error.message());
    socket.set_option(tcp::no_delay(true), error);

    // The hook above refers to the socket moved from here, so exchangeOverTls sets its own.
    if (address.tls) return exchangeOverTls(std::move(socket), call, connectBy);
    return talkToUpstream(socket, call);
}
