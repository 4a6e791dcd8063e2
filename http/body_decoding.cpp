#include "http/body_decoding.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <cctype>
#include <vector>

namespace {

namespace json = boost::json;
using json::error_code;
using boost::beast::iequals;

// One member of the top-level object whose key names a field. A repeated key keeps
// its first place and its last value, as a decoded JSON object does.
struct Member {
    std::string key;
    const char* kind = "null";
    bool streamed = false;  // its text went to the streamed field's taker, not into `text`
    std::string text;
};

struct Fields {
    std::vector<TextField> text;
    std::string_view streamedKey;
    StreamedText* streamed = nullptr;
};

// Collects the top-level members that matter while the parser walks the body, so
// the body is never turned into a tree of values first.
class FieldCollector {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit FieldCollector(const Fields& fields) : fields_(fields) {}

    const char* topKind = nullptr;
    std::vector<Member> members;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return beginContainer("object"); }
    bool on_object_end(std::size_t, error_code&) { return endContainer(); }
    bool on_array_begin(error_code&) { return beginContainer("array"); }
    bool on_array_end(std::size_t, error_code&) { return endContainer(); }
    bool on_key_part(json::string_view part, std::size_t, error_code&) {
        if (depth_ == 1) key_.append(part.data(), part.size());
        return true;
    }
    bool on_key(json::string_view part, std::size_t, error_code&) {
        if (depth_ != 1) return true;
        key_.append(part.data(), part.size());
        current_ = memberFor(key_);
        key_.clear();
        return true;
    }
    bool on_string_part(json::string_view part, std::size_t, error_code&) {
        stringPiece(part, false);
        return true;
    }
    bool on_string(json::string_view part, std::size_t, error_code&) {
        stringPiece(part, true);
        return true;
    }
    bool on_number_part(json::string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, json::string_view, error_code&) { return scalar("number"); }
    bool on_uint64(std::uint64_t, json::string_view, error_code&) { return scalar("number"); }
    bool on_double(double, json::string_view, error_code&) { return scalar("number"); }
    bool on_bool(bool, error_code&) { return scalar("bool"); }
    bool on_null(error_code&) { return scalar("null"); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    static constexpr std::size_t none = std::size_t(-1);

    void stringPiece(json::string_view part, bool last) {
        const bool starts = !partial_;
        partial_ = !last;
        if (starts && depth_ == 0) topKind = "string";
        if (depth_ != 1 || current_ == none) return;
        Member& member = members[current_];
        if (starts) member.kind = "string";
        if (member.streamed) {
            if (starts) fields_.streamed->begin(current_);
            if (!part.empty()) fields_.streamed->piece(current_, std::string_view(part.data(), part.size()));
            return;
        }
        if (starts) member.text.clear();
        member.text.append(part.data(), part.size());
    }
    // The value that starts now at the top level, if its key names a field.
    void valueAtTop(const char* kind) {
        if (depth_ == 0) topKind = kind;
        if (depth_ == 1 && current_ != none) members[current_].kind = kind;
    }
    bool scalar(const char* kind) {
        valueAtTop(kind);
        return true;
    }
    bool beginContainer(const char* kind) {
        valueAtTop(kind);
        ++depth_;
        return true;
    }
    bool endContainer() {
        --depth_;
        return true;
    }
    std::size_t memberFor(const std::string& key) {
        const bool streamed = fields_.streamed && iequals(key, fields_.streamedKey);
        bool named = streamed;
        for (const auto& field : fields_.text) named = named || iequals(key, field.key);
        if (!named) return none;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].key == key) return i;
        Member member;
        member.key = key;
        member.streamed = streamed;
        members.push_back(std::move(member));
        return members.size() - 1;
    }

    const Fields& fields_;
    int depth_ = 0;
    std::string key_;
    std::size_t current_ = none;
    bool partial_ = false;
};

json::parse_options decodingOptions() {
    json::parse_options options;
    // Text that is not valid UTF-8 still decodes, as it does in the browser's own JSON.
    options.allow_invalid_utf8 = true;
    return options;
}

// "\\uXXXX": the length of one escaped UTF-16 unit.
constexpr std::size_t escapeLength = 6;

// The UTF-16 unit `text` escapes when it is one whole "\\uXXXX" escape.
std::optional<unsigned> escapedUnit(std::string_view text) {
    if (text.size() != escapeLength || text[0] != '\\' || text[1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (char c : text.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// The parser names two faults of escaped surrogates one way when the escapes arrive in
// one piece, another way when a piece ends among them; `recent` holds the last bytes
// read before the fault. Each is named as the one-piece reading names it.
json::error_code sameWhereverCut(json::error_code error, std::string_view recent) {
    const std::optional<unsigned> unit = escapedUnit(recent);
    if (!unit) return error;
    // A high half followed by an escape outside the low range.
    if (error == json::error::expected_hex_digit) return json::error::illegal_trailing_surrogate;
    // A low half with no high half before it.
    if (error == json::error::illegal_trailing_surrogate && *unit >= 0xdc00 && *unit <= 0xdfff)
        return json::error::illegal_leading_surrogate;
    return error;
}

}  // namespace

struct BodyDecoder::State {
    explicit State(const Fields& given) : fields(given), parser(decodingOptions(), fields) {}
    Fields fields;
    json::basic_parser<FieldCollector> parser;
    error_code error;
    bool onlyBlanks = true;
    std::string recent;  // the last bytes the parser read, across pieces
    std::optional<std::size_t> streamedMember;
};

BodyDecoder::BodyDecoder(std::initializer_list<TextField> fields, std::string_view streamedKey,
                         StreamedText* streamed)
    : state_(std::make_unique<State>(Fields{fields, streamedKey, streamed})) {}

BodyDecoder::~BodyDecoder() = default;

void BodyDecoder::write(std::string_view bytes) {
    State& state = *state_;
    if (bytes.empty() || state.error || state.parser.done()) return;
    if (state.onlyBlanks) state.onlyBlanks = bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
    // More may follow; anything after the first value is left unread.
    const std::size_t used = state.parser.write_some(true, bytes.data(), bytes.size(), state.error);
    std::string& recent = state.recent;
    recent.append(bytes.substr(0, used).substr(used > escapeLength ? used - escapeLength : 0));
    if (recent.size() > escapeLength) recent.erase(0, recent.size() - escapeLength);
    if (state.error) state.error = sameWhereverCut(state.error, recent);
}

std::optional<std::string> BodyDecoder::finish() {
    State& state = *state_;
    if (!state.error && !state.parser.done()) state.parser.write_some(false, nullptr, 0, state.error);
    if (state.error) {
        if (state.onlyBlanks) return std::string("invalid request body: empty");
        return "invalid request body: " + state.error.message();
    }
    const FieldCollector& found = state.parser.handler();
    if (std::string_view(found.topKind) == "null") return std::nullopt;  // null decodes to a record left empty
    if (std::string_view(found.topKind) != "object")
        return std::string("invalid request body: cannot decode ") + found.topKind + " into an object";
    for (std::size_t i = 0; i < found.members.size(); ++i) {
        const Member& member = found.members[i];
        if (std::string_view(member.kind) == "null") continue;
        if (std::string_view(member.kind) != "string") {
            std::string_view key = member.streamed ? state.fields.streamedKey : std::string_view();
            for (const auto& field : state.fields.text)
                if (key.empty() && iequals(member.key, field.key)) key = field.key;
            return std::string("invalid request body: cannot decode ") + member.kind + " into field \"" +
                   std::string(key) + "\" of type string";
        }
        if (member.streamed) {
            state.streamedMember = i;
            continue;
        }
        for (const auto& field : state.fields.text) {
            if (!iequals(member.key, field.key)) continue;
            *field.target = member.text;
            break;
        }
    }
    return std::nullopt;
}

std::string BodyDecoder::textSoFar(std::size_t field) const {
    const State& state = *state_;
    std::string text;
    for (const auto& member : state.parser.handler().members)
        if (!member.streamed && std::string_view(member.kind) == "string" &&
            iequals(member.key, state.fields.text.at(field).key))
            text = member.text;
    return text;
}

std::optional<std::size_t> BodyDecoder::streamedMember() const { return state_->streamedMember; }

std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields) {
    BodyDecoder decoder(fields);
    decoder.write(body);
    return decoder.finish();
}
