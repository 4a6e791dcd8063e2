#pragma once
// Request bodies: the first JSON value of the body is decoded into a record of
// text fields. Keys match fields without regard to letter case; unknown keys are
// ignored; a missing key leaves its field empty.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

struct WriteRequest {
    std::string path;
    // The new contents. When they needed no unescaping this is a view into the request
    // body, so a large file is not copied; otherwise it shows `decodedContent`. Views
    // make the record unsafe to copy or move: decode into the record where it is used.
    std::string_view content;
    std::string decodedContent;

    WriteRequest() = default;
    WriteRequest(const WriteRequest&) = delete;
    WriteRequest& operator=(const WriteRequest&) = delete;
};

struct PathRequest {
    std::string path;
};

struct CommandRequest {
    std::string command;
};

struct TextField {
    std::string_view key;
    std::string* target;
    // When set, the decoded text is shown here, straight from the body where it can be.
    std::string_view* view = nullptr;
};

// Returns the decoder's message when the body cannot be decoded.
std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields);

std::optional<std::string> decodeBody(std::string_view body, WriteRequest& record);
std::optional<std::string> decodeBody(std::string_view body, PathRequest& record);
std::optional<std::string> decodeBody(std::string_view body, CommandRequest& record);
