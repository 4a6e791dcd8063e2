/*
 * Compares reply heads written directly with those Beast writes for the same reply, byte for byte,
 * and checks which replies the direct writer declines. A declined reply yields an empty result,
 * the sign to use Beast instead. The last test covers the header lines kept inside a reply:
 * replacing, removing, and dropping characters that could break a line.
 */
#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>
#include <sstream>

#include "http/reply_head.hpp"

namespace {

namespace http = boost::beast::http;

// The head as Beast writes it for the same reply: what the direct head must equal.
std::string beastHead(const RawRequest& raw, const Reply& reply, bool keepAlive, std::uint64_t length) {
    http::response<http::empty_body> response;
    response.result(reply.status);
    response.version(raw.version());
    for (const auto& [name, value] : reply.headers()) response.set(name, value);
    // Set after the reply's own headers, as is the length, so these fields follow them; the byte
    // comparison fixes that order too.
    response.keep_alive(keepAlive);
    response.content_length(length);
    std::ostringstream out;
    // The base is the header part alone, so what is written ends with the blank line before a
    // body.
    out << response.base();
    return out.str();
}

TEST(DirectReplyHead, SameBytesAsBeast) {
    struct Case {
        unsigned status;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // Eight replies, each with two keep-alive choices and three lengths, give 48 heads to compare.
    const Case cases[] = {
        {200, {}},
        {200,
         {{"Content-Security-Policy", "sandbox"},
          {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE"},
          {"Content-Type", "text/plain; charset=utf-8"}}},
        {206, {{"content-range", "bytes 0-9/100"}, {"X-Empty", ""}}},
        {302, {{"Location", "/studio/"}}},
        {400, {{"Content-Type", "application/json"}}},
        {404, {{"x-lower", "kept as set"}}},
        {413, {}},
        {500, {{"X-Vantrel-Failure", "missing"}}},
    };
    RawRequest raw;
    raw.version(11);
    for (const auto& item : cases) {
        Reply reply;
        reply.status = item.status;
        for (const auto& [name, value] : item.headers) reply.setHeader(name, value);
        for (bool keepAlive : {true, false})
            for (std::uint64_t length : {0ull, 4096ull, 1ull << 40}) {
                auto head = directReplyHead(raw, reply, keepAlive, length);
                // ASSERT stops here when there is no head, since the next line dereferences it.
                ASSERT_TRUE(head) << item.status;
                EXPECT_EQ(head->text(), beastHead(raw, reply, keepAlive, length)) << item.status << " " << keepAlive;
            }
    }
}

// Heads Beast's rules shape are left to Beast: the caller writes those the usual way.
TEST(DirectReplyHead, LeavesTheRareKindsToBeast) {
    struct Case {
        unsigned version;
        unsigned status;
        const char* header;
    };
    // Each row has one thing that makes it unusual. The last three name fields that Beast works
    // out itself, and the lower-case content-length shows that the match ignores case.
    const Case cases[] = {
        {10, 200, nullptr},  // HTTP/1.0: keep-alive is said, not assumed
        {11, 101, nullptr},  // no body
        {11, 204, nullptr},
        {11, 304, nullptr},
        {11, 299, nullptr},  // no known reason
        {11, 200, "Connection"},
        {11, 200, "content-length"},
        {11, 200, "Transfer-Encoding"},
    };
    for (const auto& item : cases) {
        RawRequest raw;
        raw.version(item.version);
        Reply reply;
        reply.status = item.status;
        if (item.header) reply.setHeader(item.header, "x");
        EXPECT_FALSE(directReplyHead(raw, reply, true, 1)) << item.version << " " << item.status;
    }
}

}  // namespace

namespace {

// A reply's headers are kept as the very lines sent: a replaced value stays where its
// header was first set, and nothing set can end a line or begin another header.
TEST(ReplyHeaders, LinesAsSent) {
    struct Step {
        std::string_view name;
        // Absent means remove, while an empty value is a real one and keeps the line "A: ".
        std::optional<std::string_view> value;  // none: remove the header
    };
    struct Case {
        std::vector<Step> steps;
        std::string lines;
    };
    // Names match without regard to case and keep their first spelling: setting A, B, then a
    // leaves A first with the new value. Removing an absent header does nothing. Carriage returns,
    // line feeds and zero bytes are dropped from names and values; the explicit length 3 carries
    // the zero byte past the end a plain literal would have.
    const Case cases[] = {
        {{{"A", "1"}, {"B", "2"}, {"a", "longer value"}}, "A: longer value\r\nB: 2\r\n"},
        {{{"A", "long first"}, {"B", "2"}, {"A", ""}}, "A: \r\nB: 2\r\n"},
        {{{"A", "1"}, {"B", "2"}, {"C", "3"}, {"b", std::nullopt}}, "A: 1\r\nC: 3\r\n"},
        {{{"A", "1"}, {"A", std::nullopt}, {"A", std::nullopt}}, ""},
        {{{"X", "one\r\nInjected: 1"}, {"Y\r\nZ", std::string_view("2\0x", 3)}}, "X: oneInjected: 1\r\nYZ: 2x\r\n"},
    };
    for (const auto& item : cases) {
        Reply reply;
        for (const auto& step : item.steps) {
            if (step.value) reply.setHeader(step.name, *step.value);
            else reply.removeHeader(step.name);
        }
        EXPECT_EQ(reply.headerText(), item.lines);
        std::string listed;
        // Rebuilds the lines from the listed pairs, so the list, the lookup by name and the raw
        // text must agree.
        for (const auto& [name, value] : reply.headers()) {
            listed += std::string(name) + ": " + std::string(value) + "\r\n";
            EXPECT_EQ(reply.findHeader(name), value) << name;
        }
        EXPECT_EQ(listed, item.lines);
        // The injected text survives inside the value of X but must not be found as a header.
        EXPECT_FALSE(reply.findHeader("Injected"));
    }
}

}  // namespace
