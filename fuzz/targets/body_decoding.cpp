// Request bodies: any bytes either decode or give a message, never a crash; and
// the decoder agrees with a plain reference that parses the body into a JSON value
// first (the decoder itself walks the body without building one).
#include <boost/beast/core/string.hpp>
#include <boost/json/stream_parser.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "exec/command_request.hpp"
#include "fs/path_request.hpp"
#include "fs/write_request.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    WriteRequest write;
    PathRequest path;
    CommandRequest command;
    auto writeError = decodeBody(body, write);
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
