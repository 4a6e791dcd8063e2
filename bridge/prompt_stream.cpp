#include "bridge/prompt_stream.hpp"

#include "bridge/length_notes.hpp"
#include "http/json_writer.hpp"

#include <boost/json/serialize.hpp>

namespace {

// The JSON must be on one line, since a raw line break would end the data field; the empty line at
// the end closes the event.
std::string event(std::string_view type, std::string_view json) {
    std::string out = "event: ";
    out.append(type);
    out += "\ndata: ";
    out.append(json);
    out += "\n\n";
    return out;
}

// `escaped` is already escaped for a JSON string.
std::string escapedTextEvent(std::string_view escaped) {
    std::string json = "{\"text\":\"";
    json.append(escaped);
    json += "\"}";
    return event("text", json);
}

std::string textEvent(std::string_view text) {
    std::string escaped;
    appendJsonEscaped(escaped, text);
    return escapedTextEvent(escaped);
}

std::string doneEvent(const ModelAnswer& answer) { return event("done", boost::json::serialize(answerFacts(answer))); }

std::string errorEvent(const PromptFailure& failure) {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("status");
    writer.integer(failure.status);
    writer.key("error");
    writer.beginObject();
    writer.key("message");
    writer.string(failure.message);
    writer.endObject();
    writer.endObject();
    return event("error", json);
}

}  // namespace

bool wantsEventStream(std::string_view accept) { return accept.find("text/event-stream") != std::string_view::npos; }

ProducedBody promptEventStream(BridgeContext& context, PreparedPrompt prepared, std::function<bool()> clientGone) {
    return [&context, prepared = std::move(prepared), clientGone = std::move(clientGone)](const BodyWriter& write) {
        bool clientLeft = false;
        auto send = [&](const std::string& piece) {
            if (!clientLeft && !write(piece)) clientLeft = true;
        };
        // A studio that cannot be written to has gone as much as one that closed.
        auto gone = [&] { return clientLeft || (clientGone && clientGone()); };
        bool sentText = false;
        ModelAnswer answer = askModelServer(context, prepared, gone, [&](std::string_view piece) {
            sentText = true;
            send(textEvent(piece));
        });
        if (answer.clientGone || clientLeft) return;
        if (answer.failure) return send(errorEvent(*answer.failure));
        const ChatReply& chat = answer.chat;
        // A server that answered in one body (not streamed): its text goes at once.
        if (!sentText && !chat.text.empty()) send(escapedTextEvent(chat.text.joined()));
        if (auto closing = closingText(chat, context.settings.maxTokens, answer.window); !closing.empty())
            send(textEvent(closing));
        send(doneEvent(answer));
    };
}
