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
    // Bytes that are not valid UTF-8 become U+FFFD (EF BF BD), one for each bad byte: the cut-off
    // E2 82 gives two, the surrogate ED A0 80 three. The markup characters <, > and & are escaped
    // as well.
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

// A text sent while it is written: the first piece leaves small, later ones grow to the
// cap, no value is split and the pieces joined are the whole text.
TEST(JsonWriter, HandsGrowingPiecesWithoutSplittingValues) {
    std::string out;
    std::vector<std::string> handed;
    JsonWriter writer(out, 1600, [&handed](std::string_view piece) {
        handed.emplace_back(piece);
        return true;
    });
    writer.beginArray();
    for (int i = 0; i < 1000; ++i) writer.string("0123456789");
    writer.endArray();
    std::string joined;
    for (const auto& piece : handed) joined += piece;
    // The tail that never filled a piece is still in out; without it the joined text would lack
    // its end.
    joined += out;
    std::string whole = "[";
    for (int i = 0; i < 1000; ++i) whole += std::string(i ? "," : "") + "\"0123456789\"";
    EXPECT_EQ(joined, whole + "]");
    // The loop below indexes six pieces, so the test stops here if there are fewer.
    ASSERT_GE(handed.size(), 6u);
    const std::size_t expectedAt[] = {100, 200, 400, 800, 1600, 1600};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_GE(handed[i].size(), expectedAt[i]) << "piece " << i;
        // A value is 12 bytes plus its comma, 13 in all. The first piece passes 100 at its eighth
        // value, 8 * 13 = 104 with the opening bracket in place of a comma; the second passes 200
        // at 16 * 13 = 208.
        EXPECT_LT(handed[i].size(), expectedAt[i] + 13) << "piece " << i;  // one value beyond at most
        EXPECT_EQ(handed[i].back(), '"') << "piece " << i << " ends inside a value";
    }
}

// An empty folder has no "children" key at all, while an empty list written by itself becomes
// null, so a reader has to accept both forms.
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

TEST(JsonWriter, AnObjectWrittenWholeKeepsOrderKindsAndEscapes) {
    const std::string text = "<a>";
    EXPECT_EQ(jsonObjectLine({{"b", text}, {"a", true}, {"n", std::int64_t{-3}}, {"u", 7u}, {"z", nullptr},
                              {"c", static_cast<const char*>(nullptr)}, {"s", std::string_view("x")}}),
              "{\"b\":\"\\u003ca\\u003e\",\"a\":true,\"n\":-3,\"u\":7,\"z\":null,\"c\":null,\"s\":\"x\"}\n");
}

}  // namespace
