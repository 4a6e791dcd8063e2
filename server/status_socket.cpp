#include "server/status_socket.hpp"

#include <string>

#include "http/json_writer.hpp"

namespace {

class StatusSocket : public SocketHandler {
public:
    StatusSocket(std::shared_ptr<SocketPeer> peer, Context& context) : peer_(std::move(peer)), context_(context) {}

    void sendState() {
        std::string text;
        JsonWriter json(text);
        json.beginObject();
        json.key("root");
        json.string(context_.root.copy());
        json.endObject();
        peer_->sendText(std::move(text));
    }

    void onMessage(std::string_view, bool) override { sendState(); }
    void onClose() override {}

private:
    std::shared_ptr<SocketPeer> peer_;
    Context& context_;
};

}  // namespace

std::shared_ptr<SocketHandler> openStatusSocket(const Request&, const std::shared_ptr<SocketPeer>& peer,
                                                Context& context) {
    auto socket = std::make_shared<StatusSocket>(peer, context);
    socket->sendState();
    return socket;
}
