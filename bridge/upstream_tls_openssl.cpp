/*
 * Adds TLS to a socket that is already connected, then hands the encrypted stream to
 * talkToUpstream. Certificate and host name checks are set up before the handshake, so a refused
 * certificate ends the exchange before the request or its key is sent.
 */
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "bridge/upstream_tls.hpp"

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using namespace upstream_detail;

bool upstreamTlsSupported() { return true; }

// Returning nothing makes exchangeWithUpstream open the connection itself and come to
// exchangeOverTls.
std::optional<ExchangeOutcome> exchangeThroughSystemHttps(const UpstreamAddress&, const OutgoingRequest&,
                                                          const TimeLimits&, ReplySink&,
                                                          const std::function<bool()>&) {
    return std::nullopt;
}

ExchangeOutcome exchangeOverTls(asio::ip::tcp::socket socket, UpstreamCall& call, Clock::time_point handshakeBy) {
    ssl::context context(ssl::context::tls_client);
    // The system's CA store (SSL_CERT_FILE / SSL_CERT_DIR when set), and the name checked.
    context.set_default_verify_paths();
    // Without this, an OpenSSL client completes the handshake even when the certificate fails
    // verification.
    context.set_verify_mode(ssl::verify_peer);
    ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), context);
    stream.set_verify_callback(ssl::host_name_verification(call.address.host));
    boost::system::error_code ignored;
    asio::ip::make_address(call.address.host, ignored);
    // Servers that host several names pick the certificate by this name; addresses are not sent.
    if (ignored) SSL_set_tlsext_host_name(stream.native_handle(), call.address.host.c_str());
    // Replaces the hook for the socket that was moved into this stream.
    call.driver.onAbort([&] {
        boost::system::error_code closing;
        stream.lowest_layer().close(closing);
    });

    boost::system::error_code error;
    auto handshaken = [&](auto handler) { stream.async_handshake(ssl::stream_base::client, handler); };
    if (auto result = call.driver.step(handshaken, handshakeBy, error); result != UpstreamDriver::Result::completed)
        return interrupted(result, TimeLimitKind::connect);
    if (error) return failed(ExchangeFailure::tls, error.message());
    return talkToUpstream(stream, call);
}
