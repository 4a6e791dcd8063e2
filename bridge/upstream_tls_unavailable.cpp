/*
 * For builds without TLS: reports no support and fails an https exchange as unsupported.
 */
#include "bridge/upstream_tls.hpp"

using namespace upstream_detail;

bool upstreamTlsSupported() { return false; }

ExchangeOutcome exchangeOverTls(boost::asio::ip::tcp::socket, UpstreamCall&, Clock::time_point) {
    return failed(ExchangeFailure::unsupported, "this build reaches plain http:// model servers only");
}
