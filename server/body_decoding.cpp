#include "server/body_decoding.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/json/stream_parser.hpp>

namespace {

const char* kindName(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "bool";
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_: return "number";
        case boost::json::kind::string: return "string";
        case boost::json::kind::array: return "array";
        case boost::json::kind::object: return "object";
    }
    return "value";
}

}  // namespace

std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields) {
    boost::json::parse_options options;
    // Text that is not valid UTF-8 still decodes, as it does in the browser's own JSON.
    options.allow_invalid_utf8 = true;
    boost::json::stream_parser parser({}, options);
    boost::system::error_code error;
    std::size_t used = parser.write_some(body.data(), body.size(), error);
    (void)used;  // anything after the first value is ignored
    if (!error && !parser.done()) parser.finish(error);
    if (error) {
        bool onlyBlanks = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (onlyBlanks) return std::string("invalid request body: empty");
        return "invalid request body: " + error.message();
    }
    boost::json::value value = parser.release();
    if (value.is_null()) return std::nullopt;  // null decodes to a record left empty
    if (!value.is_object())
        return std::string("invalid request body: cannot decode ") + kindName(value) + " into an object";
    for (const auto& member : value.as_object()) {
        std::string_view key(member.key().data(), member.key().size());
        for (const auto& field : fields) {
            if (!boost::beast::iequals(key, field.key)) continue;
            if (member.value().is_null()) break;
            if (!member.value().is_string())
                return std::string("invalid request body: cannot decode ") + kindName(member.value()) +
                       " into field \"" + std::string(field.key) + "\" of type string";
            const auto& text = member.value().as_string();
            field.target->assign(text.data(), text.size());
            break;
        }
    }
    return std::nullopt;
}

std::optional<std::string> decodeBody(std::string_view body, WriteRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}, {"content", &record.content}});
}

std::optional<std::string> decodeBody(std::string_view body, PathRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}

std::optional<std::string> decodeBody(std::string_view body, CommandRequest& record) {
    return decodeTextFields(body, {{"command", &record.command}});
}
