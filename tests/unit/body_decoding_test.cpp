#include <gtest/gtest.h>

#include <string>

#include "exec/command_request.hpp"
#include "fs/path_request.hpp"
#include "fs/write_request.hpp"

namespace {

struct DecodeCase {
    const char* body;
    bool ok;
    const char* path;
    const char* content;
};

TEST(BodyDecoding, WriteRequestCases) {
    const DecodeCase cases[] = {
        {R"({"path":"a.txt","content":"hi"})", true, "a.txt", "hi"},
        {R"({"PATH":"a.txt","Content":"hi"})", true, "a.txt", "hi"},  // keys ignore case
        {R"({"path":"a","extra":{"x":[1,2]}})", true, "a", ""},       // unknown keys ignored
        {R"({"path":"a"} trailing garbage)", true, "a", ""},           // only the first value counts
        {R"({"path":"a"}{"path":"b"})", true, "a", ""},
        {R"({"path":null})", true, "", ""},
        {"null", true, "", ""},
        {R"({"path":"\u003c\n"})", true, "<\n", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"{", false, "", ""},
        {"{\"path\":", false, "", ""},
        {"[1,2]", false, "", ""},
        {"\"text\"", false, "", ""},
        {R"({"path":5})", false, "", ""},
        {R"({"content":true})", false, "", ""},
        {R"({"path":["a"]})", false, "", ""},
        {"nonsense", false, "", ""},
        {R"({"path":1,"path":"x"})", true, "x", ""},                  // a repeated key keeps its last value
        {R"({"path":"a","PATH":"b","path":"c"})", true, "b", ""},     // ... in the place of its first
        {R"({"content":"a\"b\u00e9","path":"p"})", true, "p", "a\"b\xC3\xA9"},
    };
    for (const auto& c : cases) {
        WriteRequest record;
        auto error = decodeBody(c.body, record);
        EXPECT_EQ(!error.has_value(), c.ok) << c.body;
        if (error) {
            EXPECT_FALSE(error->empty()) << c.body;
            continue;
        }
        EXPECT_EQ(record.path, c.path) << c.body;
        EXPECT_EQ(record.content, c.content) << c.body;
    }
}

TEST(BodyDecoding, ContentWithoutEscapesIsNotCopied) {
    const std::string body = R"({"path":"big.txt","content":")" + std::string(100000, 'x') + R"("})";
    WriteRequest record;
    ASSERT_FALSE(decodeBody(body, record));
    EXPECT_EQ(record.content.size(), 100000u);
    EXPECT_TRUE(record.content.data() > body.data() && record.content.data() < body.data() + body.size());
    EXPECT_TRUE(record.decodedContent.empty());
}

TEST(BodyDecoding, KeepsMultilineCommandsExactly) {
    CommandRequest record;
    ASSERT_FALSE(decodeBody(R"({"command":"echo a\r\necho b"})", record));
    EXPECT_EQ(record.command, "echo a\r\necho b");
}

}  // namespace
