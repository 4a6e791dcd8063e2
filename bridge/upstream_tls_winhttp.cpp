// The Windows build's https exchanges go through WinHTTP, so they use the system's
// TLS, its certificate store and its proxy settings. WinHTTP runs asynchronously
// here: each step is started, then waited for against the bridge's own deadlines
// and the studio's connection, and closing the request handle ends it early.
#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "bridge/upstream_tls.hpp"
#include "platform/wide_text_windows.hpp"

using namespace upstream_detail;

namespace {

// What the callback reports about the one step in flight. Shared with the callback,
// which may still run after the exchange gave up on the request.
struct StepState {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    DWORD error = 0;          // a failed step's WinHTTP error
    DWORD amount = 0;         // bytes available or read
    DWORD secureFailure = 0;  // WINHTTP_CALLBACK_STATUS_FLAG_* of a refused certificate
};

// The request handle's context: owns a share of the state until WinHTTP says the
// handle is gone, so a late callback never reaches freed memory.
struct CallbackContext {
    std::shared_ptr<StepState> state;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
    auto* owner = reinterpret_cast<CallbackContext*>(context);
    if (!owner) return;  // the session's and connection's own notices
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete owner;
        return;
    }
    StepState& state = *owner->state;
    std::lock_guard lock(state.mutex);
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        state.secureFailure = *static_cast<DWORD*>(info);
        return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        state.amount = *static_cast<DWORD*>(info);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        state.amount = infoLength;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        state.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        if (state.error == 0) state.error = ERROR_WINHTTP_INTERNAL_ERROR;
        break;
    default:
        return;
    }
    state.done = true;
    state.changed.notify_all();
}

struct InternetHandle {
    HINTERNET handle = nullptr;
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { close(); }
    void close() {
        if (handle) WinHttpCloseHandle(handle);
        handle = nullptr;
    }
};

std::string winHttpMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? platform::toUtf8({text, length}) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = platform::systemMessage(error);
    return message + " (WinHTTP error " + std::to_string(error) + ")";
}

// The certificate check's reasons, in the words of the Linux build's messages where they exist.
std::string certificateProblem(DWORD flags, const std::string& host) {
    std::string text;
    auto add = [&](DWORD flag, const char* words) {
        if (!(flags & flag)) return;
        if (!text.empty()) text += "; ";
        text += words;
    };
    add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA,
        "certificate verify failed: its authority is not trusted by this system");
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) {
        if (!text.empty()) text += "; ";
        text += "certificate verify failed: it is not for the name " + host;
    }
    add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "certificate verify failed: it has expired or is not yet valid");
    add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "certificate verify failed: it was revoked");
    add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "certificate verify failed: its revocation could not be checked");
    add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "certificate verify failed: it is not a valid certificate");
    add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "certificate verify failed: it is not meant for servers");
    add(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the TLS handshake failed");
    return text;
}

// A refused secure connection's error, as the certificate-check flags it stands for.
// Windows names the faults in a SECURE_FAILURE notice before ERROR_WINHTTP_SECURE_FAILURE;
// a client that sends no such notice (Wine's) gives one of the others. Nothing: not a refusal.
std::optional<DWORD> secureRefusal(DWORD error) {
    switch (error) {
    case ERROR_WINHTTP_SECURE_FAILURE: return 0;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR;
    case ERROR_WINHTTP_SECURE_INVALID_CA: return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT;
    default: return std::nullopt;
    }
}

class WinHttpExchange {
public:
    WinHttpExchange(const UpstreamAddress& address, const TimeLimits& limits, ReplySink& sink,
                    const std::function<bool()>& clientGone)
        : address_(address), limits_(limits), sink_(sink), clientGone_(clientGone), started_(Clock::now()) {}

    ExchangeOutcome run(const OutgoingRequest& outgoing);

private:
    enum class Wait { completed, timedOut, clientGone };

    Clock::time_point after(Seconds span) const {
        return started_ + std::chrono::duration_cast<Clock::duration>(span);
    }
    Clock::time_point fromNow(Seconds span, Clock::time_point total) const {
        return std::min(total, Clock::now() + std::chrono::duration_cast<Clock::duration>(span));
    }

    // Starts a step with `begin` (false: it failed at once) and waits for its callback.
    template <class Begin>
    Wait step(Begin begin, Clock::time_point deadline);
    ExchangeOutcome stepFailure(Wait wait, TimeLimitKind limit, const char* during);

    const UpstreamAddress& address_;
    const TimeLimits& limits_;
    ReplySink& sink_;
    const std::function<bool()>& clientGone_;
    Clock::time_point started_;
    std::shared_ptr<StepState> state_ = std::make_shared<StepState>();
    InternetHandle session_, connection_, request_;
    // The last step's outcome: an error from starting it or from its callback, and its byte count.
    DWORD stepError_ = 0;
    DWORD stepAmount_ = 0;
};

template <class Begin>
WinHttpExchange::Wait WinHttpExchange::step(Begin begin, Clock::time_point deadline) {
    // Often enough that a closed studio tab stops the model server at once.
    constexpr auto tick = std::chrono::milliseconds(100);
    {
        std::lock_guard lock(state_->mutex);
        state_->done = false;
        state_->error = 0;
        state_->amount = 0;
    }
    stepError_ = 0;
    stepAmount_ = 0;
    if (!begin()) {
        stepError_ = GetLastError();
        return Wait::completed;
    }
    std::unique_lock lock(state_->mutex);
    while (!state_->done) {
        const auto now = Clock::now();
        Wait ended = Wait::completed;
        if (now >= deadline) ended = Wait::timedOut;
        else if (clientGone_ && clientGone_()) ended = Wait::clientGone;
        if (ended != Wait::completed) {
            // Closing the request cancels its step and ends the connection, which is
            // what stops the model server's work; the callback may still come later.
            lock.unlock();
            request_.close();
            return ended;
        }
        state_->changed.wait_until(lock, std::min(deadline, now + tick));
    }
    stepError_ = state_->error;
    stepAmount_ = state_->amount;
    return Wait::completed;
}

ExchangeOutcome WinHttpExchange::stepFailure(Wait wait, TimeLimitKind limit, const char* during) {
    if (wait == Wait::clientGone) return failed(ExchangeFailure::clientGone, "");
    if (wait == Wait::timedOut) {
        ExchangeOutcome outcome = failed(ExchangeFailure::timeout, "");
        outcome.limit = limit;
        return outcome;
    }
    const DWORD error = stepError_;
    DWORD secure = 0;
    {
        std::lock_guard lock(state_->mutex);
        secure = state_->secureFailure;
    }
    const auto refusal = secureRefusal(error);
    if (secure || refusal) {
        std::string problem = certificateProblem(secure ? secure : *refusal, address_.host);
        if (problem.empty()) return failed(ExchangeFailure::tls, winHttpMessage(error));
        if (!secure) problem += " (WinHTTP error " + std::to_string(error) + ")";
        return failed(ExchangeFailure::tls, problem);
    }
    switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return failed(ExchangeFailure::unreachable, "cannot resolve " + address_.host + ": " + winHttpMessage(error));
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return failed(ExchangeFailure::refused, winHttpMessage(error));
    case ERROR_WINHTTP_TIMEOUT: {
        ExchangeOutcome outcome = failed(ExchangeFailure::timeout, "");
        outcome.limit = limit;
        return outcome;
    }
    default:
        return failed(ExchangeFailure::broken, std::string(during) + winHttpMessage(error));
    }
}

ExchangeOutcome WinHttpExchange::run(const OutgoingRequest& outgoing) {
    const auto total = after(limits_.total);
    const auto connectBy = std::min(after(limits_.connect), total);

    // The user's proxy settings (and automatic proxy discovery) where the system has
    // them; WinHTTP's own machine-wide setting on systems older than Windows 8.1.
    session_.handle = WinHttpOpen(L"vantrel-bridge", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session_.handle)
        session_.handle = WinHttpOpen(L"vantrel-bridge", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session_.handle) return failed(ExchangeFailure::unreachable, winHttpMessage(GetLastError()));
    // The bridge's deadlines govern; WinHTTP's own would end long answers early.
    WinHttpSetTimeouts(session_.handle, 0, 0, 0, 0);
    if (WinHttpSetStatusCallback(session_.handle, onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                     WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return failed(ExchangeFailure::unreachable, winHttpMessage(GetLastError()));

    const auto port = static_cast<INTERNET_PORT>(std::stoi(address_.port));
    connection_.handle = WinHttpConnect(session_.handle, platform::toWide(address_.host).c_str(), port, 0);
    if (!connection_.handle) return failed(ExchangeFailure::unreachable, winHttpMessage(GetLastError()));
    request_.handle = WinHttpOpenRequest(connection_.handle, outgoing.post ? L"POST" : L"GET",
                                         platform::toWide(outgoing.target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
    if (!request_.handle) return failed(ExchangeFailure::unreachable, winHttpMessage(GetLastError()));
    // As the Linux build: one exchange per connection, no redirects followed, no cookies kept.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request_.handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    auto* context = new CallbackContext{state_};
    DWORD_PTR contextValue = reinterpret_cast<DWORD_PTR>(context);
    if (!WinHttpSetOption(request_.handle, WINHTTP_OPTION_CONTEXT_VALUE, &contextValue, sizeof contextValue)) {
        delete context;
        return failed(ExchangeFailure::unreachable, winHttpMessage(GetLastError()));
    }

    std::wstring headers = outgoing.post ? L"Accept: text/event-stream, application/json\r\n"
                                           L"Content-Type: application/json\r\n"
                                         : L"Accept: application/json\r\n";
    if (!outgoing.key.empty()) headers += L"Authorization: Bearer " + platform::toWide(outgoing.key) + L"\r\n";
    const auto bodySize = static_cast<DWORD>(outgoing.body.size());
    // Connecting, the proxy, the handshake and sending the request are one step in WinHTTP.
    Wait wait = step(
        [&] {
            return WinHttpSendRequest(request_.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                      bodySize ? const_cast<char*>(outgoing.body.data()) : WINHTTP_NO_REQUEST_DATA,
                                      bodySize, bodySize, contextValue) != FALSE;
        },
        connectBy);
    if (wait != Wait::completed || stepError_)
        return stepFailure(wait, TimeLimitKind::connect, "sending the request: ");

    const auto firstToken = fromNow(limits_.firstToken, total);
    auto limitAt = [&](Clock::time_point deadline, TimeLimitKind kind) {
        return deadline == total ? TimeLimitKind::total : kind;
    };
    wait = step([&] { return WinHttpReceiveResponse(request_.handle, nullptr) != FALSE; }, firstToken);
    if (wait != Wait::completed || stepError_)
        return stepFailure(wait, limitAt(firstToken, TimeLimitKind::firstToken), "reading the reply's head: ");

    ExchangeOutcome outcome;
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request_.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    outcome.status = status;
    wchar_t type[256] = {};
    size = sizeof type - sizeof type[0];
    if (!WinHttpQueryHeaders(request_.handle, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX, type, &size,
                             WINHTTP_NO_HEADER_INDEX))
        type[0] = 0;
    sink_.onHead(outcome.status, platform::toUtf8(type));

    auto deadline = firstToken;
    TimeLimitKind waitingFor = TimeLimitKind::firstToken;
    char chunk[16 * 1024];
    while (!sink_.finished()) {
        // Waits for bytes to arrive, then takes what has: an event stream is handed on as it comes.
        wait = step([&] { return WinHttpQueryDataAvailable(request_.handle, nullptr) != FALSE; }, deadline);
        if (wait != Wait::completed || stepError_)
            return stepFailure(wait, limitAt(deadline, waitingFor), "the reply broke off: ");
        const DWORD available = stepAmount_;
        if (available == 0) break;
        const DWORD wanted = std::min<DWORD>(available, sizeof chunk);
        wait = step([&] { return WinHttpReadData(request_.handle, chunk, wanted, nullptr) != FALSE; }, deadline);
        if (wait != Wait::completed || stepError_)
            return stepFailure(wait, limitAt(deadline, waitingFor), "the reply broke off: ");
        const DWORD got = stepAmount_;
        if (got == 0) break;
        if (sink_.onBytes({chunk, got})) {
            waitingFor = TimeLimitKind::gap;
            deadline = fromNow(limits_.gap, total);
        }
    }
    return outcome;
}

}  // namespace

bool upstreamTlsSupported() { return true; }

std::optional<ExchangeOutcome> exchangeThroughSystemHttps(const UpstreamAddress& address,
                                                          const OutgoingRequest& request,
                                                          const TimeLimits& limits, ReplySink& sink,
                                                          const std::function<bool()>& clientGone) {
    return WinHttpExchange(address, limits, sink, clientGone).run(request);
}

ExchangeOutcome exchangeOverTls(boost::asio::ip::tcp::socket, UpstreamCall&, Clock::time_point) {
    return failed(ExchangeFailure::unsupported, "https goes through WinHTTP in this build");
}
