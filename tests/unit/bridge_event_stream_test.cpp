// Server-sent events as the network delivers them, and the chat chunks they carry.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/chat_reply.hpp"
#include "bridge/event_stream.hpp"

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

// Feeds the text in pieces of `step` bytes (0: whole), then ends the stream.
Events parse(const std::string& text, std::size_t step) {
    Events events;
    // The views are copied into strings at once, so the test does not depend on how long they stay
    // valid after the callback.
    EventStreamParser parser([&](std::string_view type, std::string_view data) { events.emplace_back(type, data); });
    // A step longer than the text feeds it in one piece; left at 0, the loop below would never
    // move on.
    if (step == 0) step = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += step) EXPECT_TRUE(parser.feed(std::string_view(text).substr(at, step)));
    // Ending the stream delivers an event that has complete lines but no closing blank line, while
    // a last line without its ending is dropped.
    parser.finish();
    return events;
}

}  // namespace

TEST(BridgeEventStream, FramingWhateverThePieces) {
    struct Case {
        const char* label;
        std::string text;
        Events events;
    };
    // An event without a name has the type "message", several data lines are joined with a line
    // break, and blank lines or comments alone produce no event.
    const Case cases[] = {
        {"LF", "data: a\n\ndata: b\n\n", {{"message", "a"}, {"message", "b"}}},
        {"CRLF", "data: a\r\n\r\ndata: b\r\n\r\n", {{"message", "a"}, {"message", "b"}}},
        {"CR alone", "data: a\r\rdata: b\r\r", {{"message", "a"}, {"message", "b"}}},
        {"pings", ": ping\n\n:\ndata: a\n: ping\n\n", {{"message", "a"}}},
        {"multi-line data", "data: one\ndata: two\n\n", {{"message", "one\ntwo"}}},
        {"no space after colon", "data:x\n\n", {{"message", "x"}}},
        {"named event", "event: error\ndata: {}\n\n", {{"error", "{}"}}},
        {"no blank line at the end", "data: a\n", {{"message", "a"}}},
        {"half line at the end dropped", "data: a\n\ndata: {\"par", {{"message", "a"}}},
        {"blank lines alone", "\n\n\r\n", {}},
        {"unknown fields ignored", "id: 3\nretry: 10\ndata: a\n\n", {{"message", "a"}}},
    };
    for (const auto& c : cases) {
        // With steps of one byte a cut falls between \r and \n, which must still count as one line
        // end; read as two, it would close the event early. The other steps move the cuts to other
        // places.
        for (std::size_t step : {0, 1, 2, 3, 7}) EXPECT_EQ(parse(c.text, step), c.events) << c.label << " step " << step;
    }
}

TEST(BridgeEventStream, AnEndlessLineIsRefused) {
    EventStreamParser parser([](std::string_view, std::string_view) {});
    std::string piece(1024 * 1024, 'x');
    bool fine = true;
    // Nine pieces of 1 MiB without a line end have to pass the parser's limit; the loop stops at
    // the first refusal.
    for (int i = 0; i < 9 && fine; ++i) fine = parser.feed(piece);
    EXPECT_FALSE(fine);
}

TEST(BridgeChatStream, ChunksMakeTheReply) {
    ChatStream stream;
    // The role, the reasoning, the answer, the finish reason and the usage come in separate
    // chunks, and the last has an empty choices list, which is no error in a stream.
    const char* chunks[] = {
        R"({"model":"qwen","choices":[{"delta":{"role":"assistant","content":""}}]})",
        R"({"choices":[{"delta":{"reasoning_content":"think"}}]})",
        R"({"choices":[{"delta":{"reasoning":"more","thinking":"x"}}]})",
        R"({"choices":[{"delta":{"content":"Hola"}}]})",
        R"({"choices":[{"delta":{"content":" ñandú"},"finish_reason":null}]})",
        R"({"choices":[{"delta":{},"finish_reason":"stop"}]})",
        R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":2,"total_tokens":12}})",
    };
    // Every chunk but the first, which only names the role, shows the model at work.
    const bool progress[] = {false, true, true, true, true, true, true};
    for (std::size_t i = 0; i < std::size(chunks); ++i) EXPECT_EQ(stream.onEvent("message", chunks[i]), progress[i]) << chunks[i];
    // "[DONE]" is not JSON, so it has to be recognised before any parsing; it sets done.
    EXPECT_TRUE(stream.onEvent("message", "[DONE]"));
    const ChatReply& reply = stream.reply();
    // Reasoning counts as progress above but stays out of the answer, which joins only the content
    // deltas.
    EXPECT_EQ(reply.text.joined(), "Hola ñandú");
    EXPECT_EQ(reply.model, "qwen");
    EXPECT_EQ(reply.finishReason, "stop");
    ASSERT_TRUE(reply.usage);
    EXPECT_EQ(reply.usage->promptTokens, 10);
    EXPECT_EQ(reply.usage->totalTokens, 12);
    EXPECT_TRUE(reply.done);
    EXPECT_FALSE(reply.error);
}

TEST(BridgeChatStream, ErrorsMidStream) {
    // Each row pairs an event's type and data with the message expected. Either the type "error"
    // or an "error" member marks a failure; a message inside the error object comes before the
    // outer one.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"message", R"({"error":{"message":"out of memory"}})"}, "out of memory"},
        {{"message", R"({"error":"plain words"})"}, "plain words"},
        {{"error", R"({"message":"x","error":{"code":500,"message":"server said"}})"}, "server said"},
        // An error that only names the status: its message says what happened.
        {{"message", R"({"error":"Internal Server Error","message":"out of memory loading m"})"}, "out of memory loading m"},
        {{"error", "not json at all"}, "not json at all"},
        {{"message", "{cut"}, "the model server sent an event that is not a JSON object"},
    };
    for (const auto& [event, message] : cases) {
        ChatStream stream;
        // Some text arrives before the error, to check below that it is kept.
        stream.onEvent("message", R"({"choices":[{"delta":{"content":"part"}}]})");
        stream.onEvent(event.first, event.second);
        // Nothing after an error changes the outcome.
        stream.onEvent("message", R"({"choices":[{"delta":{"content":"more"}}]})");
        // Stops the test when no error was recorded, since the next line dereferences it.
        ASSERT_TRUE(stream.reply().error) << event.second;
        EXPECT_EQ(*stream.reply().error, message);
        EXPECT_EQ(stream.reply().text.joined(), "part");
    }
}

TEST(BridgeChatStream, WholeCompletionsAndErrorBodies) {
    ChatReply reply = parseCompletion(
        R"({"model":"m","choices":[{"message":{"content":"done","reasoning_content":"no"},"finish_reason":"length"}],"usage":{"prompt_tokens":1}})");
    EXPECT_EQ(reply.text.joined(), "done");
    EXPECT_EQ(reply.finishReason, "length");
    EXPECT_EQ(reply.usage->promptTokens, 1);
    // A count the server did not send stays unset instead of becoming zero or a sum.
    EXPECT_FALSE(reply.usage->totalTokens);
    // A whole completion without choices is an error, unlike a stream's usage chunk, which has
    // none either.
    EXPECT_TRUE(parseCompletion(R"({"choices":[]})").error);
    EXPECT_TRUE(parseCompletion("<html>").error);

    // The message inside an error object is preferred, then the outer "message", then an "error"
    // that is plain text. A body that is not JSON is taken as it is, without its line end.
    const std::pair<const char*, const char*> bodies[] = {
        {R"({"error":{"message":"model not found","type":"x"}})", "model not found"},
        {R"({"error":"context too long"})", "context too long"},
        {R"({"message":"rate"})", "rate"},
        {R"({"statusCode":404,"error":"Not Found","message":"model \"x\" is not installed"})", "model \"x\" is not installed"},
        {R"({"error":{"code":7},"message":"quota used up"})", "quota used up"},
        {R"({"error":{"message":"inner"},"message":"outer"})", "inner"},
        {R"({"detail":"Not Found"})", "Not Found"},
        {"Internal Server Error\n", "Internal Server Error"},
        {"", ""},
    };
    for (const auto& [body, message] : bodies) EXPECT_EQ(upstreamErrorMessage(body), message) << body;
    // A long body is cut to 500 characters, so a whole error page does not end up in the message.
    EXPECT_EQ(upstreamErrorMessage(std::string(2000, 'x')).size(), 500u);
}
