/*
 * Checks that a JSON body decodes to the same fields, or the same failure, whether it arrives
 * whole or in pieces. decodeWrite drives a BodyDecoder through write and finish and gathers the
 * outcome in a Decoded, whose equality and printing let the tests compare complete results. One
 * table fixes what a body means, a second set of bodies is cut at every offset, and two small
 * tests look at the text known before the end and at line breaks in a command.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "exec/command_request.hpp"
#include "fs/path_request.hpp"
#include "http/body_decoding.hpp"

namespace {

// The write route's fields, its contents taken piece by piece as they are decoded.
struct Decoded {
    std::optional<std::string> error;
    std::string path;
    std::string content;
    bool operator==(const Decoded&) const = default;
};

// Keeps the streamed text by member, because the key may come in several spellings and only
// streamedMember tells, after finish, which of them counts.
class Collected : public StreamedText {
public:
    std::map<std::size_t, std::string> texts;
    // Clearing lets a repeated key replace its earlier text instead of adding to it: "a" and then
    // "bc" must leave "bc".
    void begin(std::size_t member) override { texts[member].clear(); }
    // at throws when a piece comes for a member that was never begun, so a wrong order of calls
    // fails the test.
    void piece(std::size_t member, std::string_view text) override { texts.at(member).append(text); }
};

// The body given in pieces cut at `cuts` (ascending offsets).
Decoded decodeWrite(std::string_view body, const std::vector<std::size_t>& cuts = {}) {
    Decoded decoded;
    Collected collected;
    BodyDecoder decoder({{"path", &decoded.path}}, "content", &collected);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // The length is unsigned, so a cut smaller than the one before it would wrap to a huge
        // number; hence the ascending order.
        decoder.write(body.substr(from, cut - from));
        from = cut;
    }
    decoder.write(body.substr(from));
    decoded.error = decoder.finish();
    if (auto member = decoder.streamedMember()) decoded.content = collected.texts.at(*member);
    // After an error the path is dropped, so comparisons of failed bodies rest on the error and
    // the text streamed until then.
    if (decoded.error) decoded.path.clear();
    return decoded;
}

std::ostream& operator<<(std::ostream& out, const Decoded& decoded) {
    return out << "{error " << decoded.error.value_or("none") << ", path " << decoded.path << ", content "
               << decoded.content << "}";
}

struct DecodeCase {
    const char* body;
    // When false, path and content are not compared; the error only has to carry some message.
    bool ok;
    const char* path;
    const char* content;
};

// Repeats are told apart by exact spelling, then ranked by place. In
// {"path":"a","PATH":"b","path":"c"} the "c" replaces "a" in first place, so "PATH" still comes
// later and "b" wins.
TEST(BodyDecoding, WriteRequestCases) {
    // A null in another spelling keeps the text found so far, so "content":"a" with "Content":null
    // gives "a"; under the same spelling it replaces the value and leaves nothing.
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
        {R"({"content":"a","content":"bc"})", true, "", "bc"},
        {R"({"content":"a","content":null})", true, "", ""},
        {R"({"content":"a","Content":null})", true, "", "a"},
        {R"({"Content":"a","content":"b","Content":"c"})", true, "", "b"},
        {R"({"content":"a","content":1})", false, "", ""},
    };
    for (const auto& c : cases) {
        Decoded decoded = decodeWrite(c.body);
        EXPECT_EQ(!decoded.error.has_value(), c.ok) << c.body;
        if (decoded.error) {
            EXPECT_FALSE(decoded.error->empty()) << c.body;
            continue;
        }
        EXPECT_EQ(decoded.path, c.path) << c.body;
        EXPECT_EQ(decoded.content, c.content) << c.body;
    }
}

// Escapes, surrogate pairs, multi-byte text, errors and the end of the first value
// decode the same wherever the body is cut into pieces.
TEST(BodyDecoding, PiecesCutAnywhereDecodeAsTheWhole) {
    const char* bodies[] = {
        R"({"path":"d\u00e9j\u00E0.txt","content":"a\u0000b\\c\"d\/e\b\f\n\r\t"})",
        R"({"content":"\ud83d\ude00 and \uD834\uDD1E","path":"p"})",  // surrogate pairs
        R"({"content":"\ud83d alone, \ude00 alone","path":"p"})",        // lone halves
        "{\"content\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\",\"path\":\"p\"}",
        R"({"p\u0061th":"k","c\u006Fntent":"v"})",                           // escapes in keys
        R"({"content":"x\q"})",                                             // invalid escape
        R"({"content":"\u12G4"})",
        R"({"content":"\ud83d\u0041"})",
        R"({"content":"[\ude00","path":"p"})",                            // a low half first
        R"(  {"path":"a","content":"b"}  trailing {)",
        R"({"path":"a","content":"b")",
        R"({"content":1.5e300,"path":"a"})",
        "  \r\n\t ",
    };
    for (std::string_view body : bodies) {
        // The uncut body is the yardstick, not a written answer: this test shows only that cutting
        // changes nothing, errors included.
        const Decoded whole = decodeWrite(body);
        // The cuts at 0 and at the full size also hand the decoder an empty piece.
        for (std::size_t cut = 0; cut <= body.size(); ++cut)
            EXPECT_EQ(decodeWrite(body, {cut}), whole) << body << " cut at " << cut;
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < body.size(); ++cut) everyByte.push_back(cut);
        EXPECT_EQ(decodeWrite(body, everyByte), whole) << body << " byte by byte";
    }
}

TEST(BodyDecoding, TellsThePathKnownSoFar) {
    std::string path;
    BodyDecoder decoder({{"path", &path}});
    decoder.write(R"({"path":"a","PATH":"b",)");
    EXPECT_EQ(decoder.textSoFar(0), "b");
    // This null replaces the "a" of the first "path", but "PATH" still stands after it, so "b"
    // holds both here and after finish.
    decoder.write(R"("path":null})");
    EXPECT_EQ(decoder.textSoFar(0), "b");
    EXPECT_FALSE(decoder.finish());
    EXPECT_EQ(path, "b");
}

TEST(BodyDecoding, KeepsMultilineCommandsExactly) {
    CommandRequest record;
    // A false result means no error. The escaped \r\n has to arrive as both characters, with no
    // conversion of line endings.
    ASSERT_FALSE(decodeBody(R"({"command":"echo a\r\necho b"})", record));
    EXPECT_EQ(record.command, "echo a\r\necho b");
}

}  // namespace
