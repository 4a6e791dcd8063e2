#pragma once
// Compact JSON text as the agent's replies need it: HTML-safe escapes for < > &,
// U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD. Written straight
// into one string; into a list of pieces that are sent as they are (a growing
// single string would be copied at each doubling and briefly held twice); or, for
// a reply sent while it is made (the project tree), handed on piece by piece.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// One member of an object written whole: its name and a text, true/false, a whole
// number or null (a text given as nullptr is null).
struct JsonMember {
    enum class Kind { text, boolean, integer, null };
    JsonMember(std::string_view name, std::string_view text) : name(name), text(text) {}
    JsonMember(std::string_view name, const char* text)
        : name(name), kind(text ? Kind::text : Kind::null), text(text ? text : "") {}
    JsonMember(std::string_view name, const std::string& text) : name(name), text(text) {}
    JsonMember(std::string_view name, bool value) : name(name), kind(Kind::boolean), integer(value) {}
    template <typename Whole, std::enable_if_t<std::is_integral_v<Whole> && !std::is_same_v<Whole, bool>, int> = 0>
    JsonMember(std::string_view name, Whole value)
        : name(name), kind(Kind::integer), integer(static_cast<std::int64_t>(value)) {}
    JsonMember(std::string_view name, std::nullptr_t) : name(name), kind(Kind::null) {}

    std::string_view name;
    Kind kind = Kind::text;
    std::string_view text;
    std::int64_t integer = 0;
};

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(&out) {}
    // Starts a new piece once the current one holds pieceBytes; values are never split.
    JsonWriter(std::vector<std::string>& pieces, std::size_t pieceBytes);
    // Hands `out` to `full` each time it is full (values are never split), then empties
    // it; once `full` returns false (nobody reads any more) nothing else is handed. The
    // first piece is handed at a sixteenth of pieceBytes and each next one at twice the
    // last, up to pieceBytes: the reader gets its first bytes at once, the rest in few writes.
    JsonWriter(std::string& out, std::size_t pieceBytes, std::function<bool(std::string_view)> full);

    // True once the pieces are no longer wanted: the writer of a long text may stop.
    bool abandoned() const { return abandoned_; }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);
    void string(std::string_view text);
    void boolean(bool value);
    void integer(std::int64_t value);
    void null();
    // The members of the open object, in the order given.
    void members(std::initializer_list<JsonMember> members);

    // Finishes a reply: one line break after the value.
    void endLine() { out_->push_back('\n'); }

private:
    void beforeValue();

    void nextPieceIfFull();

    std::string* out_;
    std::vector<std::string>* pieces_ = nullptr;
    std::size_t pieceBytes_ = 0;
    std::size_t handAt_ = 0;  // the size at which the current piece is handed on
    std::function<bool(std::string_view)> full_;
    bool abandoned_ = false;
    // One flag per open container: has it got a member yet?
    std::vector<bool> hasMember_;
    bool afterKey_ = false;
};

// A reply's object written whole, members in the order given, and its line break: for
// replies whose shape is read best in one place.
std::string jsonObjectLine(std::initializer_list<JsonMember> members);

// Appends text as a JSON string literal (with quotes).
void appendJsonString(std::string& out, std::string_view text);
// Appends text escaped as inside a JSON string literal, without the quotes; for
// whole UTF-8 pieces, escaping each is the same as escaping them joined.
void appendJsonEscaped(std::string& out, std::string_view text);
