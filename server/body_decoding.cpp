#include "server/body_decoding.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <vector>

namespace {

namespace json = boost::json;
using json::error_code;

// One member of the top-level object whose key names a field. A repeated key keeps
// its first place and its last value, as a decoded JSON object does.
struct Member {
    std::string key;
    const char* kind = "null";
    // A string value that needed no unescaping is a view into the body (no copy of a
    // large file's contents is made); otherwise its decoded text is kept here.
    bool inBody = false;
    std::string_view bodyText;
    std::string text;
};

// Collects the top-level members that matter while the parser walks the body, so
// the body is never turned into a tree of values first.
class FieldCollector {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    FieldCollector(std::string_view body, std::initializer_list<TextField> fields) : body_(body), fields_(fields) {}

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
        if (Member* member = valueAtTop("string")) {
            if (!partial_) member->text.clear();
            partial_ = true;
            member->text.append(part.data(), part.size());
        }
        return true;
    }
    bool on_string(json::string_view part, std::size_t, error_code&) {
        if (Member* member = valueAtTop("string")) {
            const bool whole = !partial_ && part.data() >= body_.data() &&
                               part.data() + part.size() <= body_.data() + body_.size();
            member->inBody = whole;
            if (whole) {
                member->bodyText = std::string_view(part.data(), part.size());
                member->text.clear();
            } else {
                if (!partial_) member->text.clear();
                member->text.append(part.data(), part.size());
            }
        }
        partial_ = false;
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
    // The member whose value starts now at the top level, if its key names a field.
    Member* valueAtTop(const char* kind) {
        if (depth_ == 0) topKind = kind;
        if (depth_ != 1 || !current_) return nullptr;
        current_->kind = kind;
        current_->inBody = false;
        return current_;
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
    Member* memberFor(const std::string& key) {
        bool named = false;
        for (const auto& field : fields_) named = named || boost::beast::iequals(key, field.key);
        if (!named) return nullptr;
        for (auto& member : members)
            if (member.key == key) return &member;
        Member member;
        member.key = key;
        members.push_back(std::move(member));
        return &members.back();
    }

    std::string_view body_;
    std::initializer_list<TextField> fields_;
    int depth_ = 0;
    std::string key_;
    Member* current_ = nullptr;
    bool partial_ = false;
};

}  // namespace

std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields) {
    json::parse_options options;
    // Text that is not valid UTF-8 still decodes, as it does in the browser's own JSON.
    options.allow_invalid_utf8 = true;
    json::basic_parser<FieldCollector> parser(options, body, fields);
    error_code error;
    parser.write_some(true, body.data(), body.size(), error);  // anything after the first value is ignored
    if (!error && !parser.done()) parser.write_some(false, nullptr, 0, error);
    if (error) {
        bool onlyBlanks = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (onlyBlanks) return std::string("invalid request body: empty");
        return "invalid request body: " + error.message();
    }
    const FieldCollector& found = parser.handler();
    if (std::string_view(found.topKind) == "null") return std::nullopt;  // null decodes to a record left empty
    if (std::string_view(found.topKind) != "object")
        return std::string("invalid request body: cannot decode ") + found.topKind + " into an object";
    for (const auto& member : found.members) {
        for (const auto& field : fields) {
            if (!boost::beast::iequals(member.key, field.key)) continue;
            if (std::string_view(member.kind) == "null") break;
            if (std::string_view(member.kind) != "string")
                return std::string("invalid request body: cannot decode ") + member.kind + " into field \"" +
                       std::string(field.key) + "\" of type string";
            if (field.view && member.inBody) {
                *field.view = member.bodyText;
            } else {
                field.target->assign(member.inBody ? member.bodyText : std::string_view(member.text));
                if (field.view) *field.view = *field.target;
            }
            break;
        }
    }
    return std::nullopt;
}
