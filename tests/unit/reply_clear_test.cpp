// A connection clears its reply for the next request, and the next reply's headers
// are made in the room the last one's took: nothing of the last may show through.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/http_types.hpp"

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(ReplyClear, TheNextReplyIsAsNewWithOnlyItsOwnHeaders) {
    Reply reply;
    reply.status = 500;
    reply.dropConnection = true;
    reply.body = std::string("the last reply's body");
    reply.setHeader("Access-Control-Allow-Origin", "http://localhost:1234/a-long-origin-value");
    reply.setHeader("X-Vantrel-Failure", "missing");
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.clear();

    EXPECT_EQ(reply.status, 200u);
    EXPECT_FALSE(reply.dropConnection);
    EXPECT_EQ(reply.bodySize(), 0u);
    EXPECT_TRUE(reply.headers().empty());
    EXPECT_EQ(reply.findHeader("X-Vantrel-Failure"), nullptr);

    // Shorter and longer names and values than those whose room they take; the rule
    // against line breaks holds in reused room as in new.
    reply.setHeader("Vary", "Origin");
    reply.setHeader("Content-Type", "text/javascript; charset=utf-8");
    reply.setHeader("X-Note", "one\r\nInjected: yes");
    reply.setHeader("Vary", "Accept");
    EXPECT_EQ(reply.headers(), (Headers{{"Vary", "Accept"},
                                        {"Content-Type", "text/javascript; charset=utf-8"},
                                        {"X-Note", "oneInjected: yes"}}));
}
