#include <gtest/gtest.h>

#include "fs/file_node.hpp"
#include "http/json_writer.hpp"

namespace {

std::string asJson(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

struct EscapeCase {
    const char* label;
    std::string input;
    std::string expected;
};

TEST(JsonWriter, EscapesStrings) {
    const EscapeCase cases[] = {
        {"plain", "hello", R"("hello")"},
        {"html-safe", "<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"controls", std::string("a\nb\rc\td\x01\x1f"), R"("a\nb\rc\td\u0001\u001f")"},
        {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
        {"backslash", "C:\\work", R"("C:\\work")"},
        {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"valid utf-8 kept", "Música 日本語 🦊", "\"Música 日本語 🦊\""},
        {"lone continuation", "a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"truncated sequence", "a\xE2\x82", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"latin-1 byte", "caf\xE9", "\"caf\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(asJson(c.input), c.expected) << c.label;
}

TEST(JsonWriter, WritesCompactNestedValues) {
    std::string out;
    JsonWriter writer(out);
    writer.beginObject();
    writer.key("a");
    writer.beginArray();
    writer.integer(-5);
    writer.boolean(true);
    writer.null();
    writer.beginObject();
    writer.endObject();
    writer.endArray();
    writer.key("b");
    writer.beginArray();
    writer.endArray();
    writer.endObject();
    writer.endLine();
    EXPECT_EQ(out, "{\"a\":[-5,true,null,{}],\"b\":[]}\n");
}

TEST(FileNode, OmitsEmptyChildrenAndWritesEmptyListAsNull) {
    FileNode src{"src", "src", true, 0, {}};
    FileNode app{"app.js", "src/app.js", false, 12, {}};
    FileNode withChild{"src", "src", true, 4096, {app}};
    std::string out;
    JsonWriter writer(out);
    writer.beginArray();
    writeFileNode(writer, src);
    writeFileNode(writer, withChild);
    writeFileNodes(writer, {});
    writer.endArray();
    EXPECT_EQ(out,
              R"([{"name":"src","path":"src","is_dir":true,"size":0},)"
              R"({"name":"src","path":"src","is_dir":true,"size":4096,"children":)"
              R"([{"name":"app.js","path":"src/app.js","is_dir":false,"size":12}]},null])");
}

}  // namespace
