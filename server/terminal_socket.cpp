#include "server/terminal_socket.hpp"

#include <boost/json/parse.hpp>
#include <algorithm>

#include "http/json_writer.hpp"
#include "http/query.hpp"
#include "server/terminal_sessions.hpp"

namespace {

int sizeValue(const std::optional<std::string>& text, int fallback) {
    if (!text) return fallback;
    try {
        return terminals::heldSize(std::stoi(*text));
    } catch (...) {
        return fallback;
    }
}

std::string kindMessage(std::string_view type, std::string_view key = {}, std::string_view value = {}) {
    std::string text;
    JsonWriter json(text);
    json.beginObject();
    json.key("type");
    json.string(type);
    if (!key.empty()) {
        json.key(key);
        json.string(value);
    }
    json.endObject();
    return text;
}

// A socket being closed after its last message: nothing it receives means anything.
class ClosingSocket : public SocketHandler {
public:
    void onMessage(std::string_view, bool) override {}
    void onClose() override {}
};

class TerminalSocket : public SocketHandler {
public:
    TerminalSocket(std::shared_ptr<TerminalSession> session, std::shared_ptr<SocketPeer> peer)
        : session_(std::move(session)), peer_(std::move(peer)) {}

    void onMessage(std::string_view message, bool binary) override {
        if (binary) {
            terminals::write(session_, message);
            return;
        }
        boost::system::error_code error;
        boost::json::value value = boost::json::parse(message, error);
        if (error || !value.is_object()) return;
        const auto& object = value.as_object();
        const auto* type = object.if_contains("type");
        if (!type || !type->is_string()) return;
        if (type->as_string() == "input") {
            const auto* data = object.if_contains("data");
            if (data && data->is_string()) terminals::write(session_, std::string_view(data->as_string()));
        } else if (type->as_string() == "resize") {
            const auto* cols = object.if_contains("cols");
            const auto* rows = object.if_contains("rows");
            if (cols && rows && cols->is_int64() && rows->is_int64())
                terminals::resize(session_, terminals::heldSize(cols->as_int64()), terminals::heldSize(rows->as_int64()));
        }
    }

    void onClose() override { terminals::detach(session_, peer_); }

private:
    std::shared_ptr<TerminalSession> session_;
    std::shared_ptr<SocketPeer> peer_;
};

}  // namespace

std::shared_ptr<SocketHandler> openTerminalSocket(const Request& request, const std::shared_ptr<SocketPeer>& peer,
                                                  Context& context) {
    const auto id = firstQueryValue(request.query, "id");
    std::shared_ptr<TerminalSession> session;
    if (id && !id->empty()) {
        session = terminals::attach(*id, peer);
        if (!session) {
            peer->sendText(kindMessage("gone"));
            peer->close();
            return std::make_shared<ClosingSocket>();
        }
    } else {
        std::string failure;
        session = terminals::open(context.root.copy(), sizeValue(firstQueryValue(request.query, "cols"), 80),
                                  sizeValue(firstQueryValue(request.query, "rows"), 24), peer, failure);
        if (!session) {
            peer->sendText(kindMessage("refused", "reason", failure));
            peer->close();
            return std::make_shared<ClosingSocket>();
        }
    }
    peer->sendText(kindMessage("ready", "id", terminals::idOf(session)));
    return std::make_shared<TerminalSocket>(session, peer);
}
