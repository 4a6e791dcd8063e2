// The JSON writer: any bytes give a string literal that parses as JSON and
// decodes back to the input, with each byte that does not begin a valid UTF-8
// sequence replaced by U+FFFD. Also checks the escapes browsers rely on.
#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/json_writer.hpp"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void appendCodePoint(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The expected text, by decoding code points and re-encoding them: a sequence
// is taken only when it decodes to a scalar value in its shortest form.
std::string expectedText(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char lead = static_cast<unsigned char>(in[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= in.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(in[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        static const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= shortest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        appendCodePoint(out, code);
        i += length;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string literal;
    appendJsonString(literal, text);

    // Only printable ASCII and valid UTF-8 go out, and none of the characters
    // that would end a script block or a JavaScript line.
    check(literal.find_first_of("<>&") == std::string::npos);
    check(literal.find("\xE2\x80\xA8") == std::string::npos && literal.find("\xE2\x80\xA9") == std::string::npos);
    for (char c : literal) check(static_cast<unsigned char>(c) >= 0x20);

    boost::system::error_code error;
    boost::json::value parsed = boost::json::parse(literal, error);
    check(!error && parsed.is_string());
    const auto& decoded = parsed.as_string();
    check(std::string_view(decoded.data(), decoded.size()) == expectedText(text));

    // Inside a document the same bytes come out, wherever the string stands.
    std::string document;
    JsonWriter writer(document);
    writer.beginObject();
    writer.key(text);
    writer.string(text);
    writer.endObject();
    writer.endLine();
    check(document == "{" + literal + ":" + literal + "}\n");
    return 0;
}
