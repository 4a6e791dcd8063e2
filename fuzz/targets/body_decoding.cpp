// Request bodies: any bytes either decode or give a message, never a crash; the
// decoder agrees with a plain reference that parses the body into a JSON value
// first (the decoder itself walks the body without building one); and a body given
// in pieces decodes exactly as the whole, wherever it is cut.
#include <boost/beast/core/string.hpp>
#include <boost/json/stream_parser.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "exec/command_request.hpp"
#include "fs/path_request.hpp"
#include "http/body_decoding.hpp"
#include "check.hpp"

namespace {

struct Reference {
    bool refused = false;
    std::optional<std::string> path, content, command;
};

// The first JSON value as an object; keys matched without regard to case, the last
// one in the object's order winning; null leaves a field empty, other kinds refuse.
Reference decodeByValue(std::string_view body) {
    Reference result;
    boost::json::parse_options options;
    options.allow_invalid_utf8 = true;
    boost::json::stream_parser parser({}, options);
    boost::system::error_code error;
    parser.write_some(body.data(), body.size(), error);
    if (!error && !parser.done()) parser.finish(error);
    if (error) {
        result.refused = true;
        return result;
    }
    boost::json::value value = parser.release();
    if (value.is_null()) return result;
    if (!value.is_object()) {
        result.refused = true;
        return result;
    }
    for (const auto& member : value.as_object()) {
        std::string_view key(member.key().data(), member.key().size());
        for (auto [name, target] : {std::pair{"path", &result.path}, std::pair{"content", &result.content},
                                    std::pair{"command", &result.command}}) {
            if (!boost::beast::iequals(key, name)) continue;
            if (member.value().is_null()) continue;
            if (!member.value().is_string()) {
                result.refused = true;
                return result;
            }
            const auto& text = member.value().as_string();
            *target = std::string(text.data(), text.size());
        }
    }
    return result;
}

// The write route's fields, its contents taken piece by piece as they are decoded.
struct WriteFields {
    std::optional<std::string> error;
    std::string path, content;
    bool operator==(const WriteFields&) const = default;
};

class Collected : public StreamedText {
public:
    std::map<std::size_t, std::string> texts;
    void begin(std::size_t member) override { texts[member].clear(); }
    void piece(std::size_t member, std::string_view text) override { texts.at(member).append(text); }
};

// The body in pieces of `step` bytes, the first one `first` bytes long.
WriteFields decodeWrite(std::string_view body, std::size_t first, std::size_t step) {
    WriteFields fields;
    Collected collected;
    BodyDecoder decoder({{"path", &fields.path}}, "content", &collected);
    for (std::size_t at = 0, length = first; at < body.size(); at += length, length = step)
        decoder.write(body.substr(at, length));
    fields.error = decoder.finish();
    if (auto member = decoder.streamedMember()) fields.content = collected.texts.at(*member);
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    const WriteFields write = decodeWrite(body, body.size(), body.size());
    // Cut where the input's last byte says, then byte by byte.
    check(decodeWrite(body, size ? data[size - 1] % size : 0, body.size()) == write);
    check(decodeWrite(body, 1, 1) == write);
    PathRequest path;
    CommandRequest command;
    const auto& writeError = write.error;
    auto pathError = decodeBody(body, path);
    auto commandError = decodeBody(body, command);
    if (writeError) check(!writeError->empty());  // a refusal always says why

    Reference expected = decodeByValue(body);
    if (!expected.refused) {
        check(!writeError && !pathError && !commandError);
        check(write.path == expected.path.value_or(""));
        check(path.path == expected.path.value_or(""));
        check(write.content == expected.content.value_or(""));
        check(command.command == expected.command.value_or(""));
    } else {
        // Some record refuses it: a field of the wrong kind is an unknown key, and so
        // ignored, for the records without that field.
        check(writeError || pathError || commandError);
    }
    return 0;
}
