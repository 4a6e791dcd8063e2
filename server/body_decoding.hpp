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
    std::string content;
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
};

// Returns the decoder's message when the body cannot be decoded.
std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields);

std::optional<std::string> decodeBody(std::string_view body, WriteRequest& record);
std::optional<std::string> decodeBody(std::string_view body, PathRequest& record);
std::optional<std::string> decodeBody(std::string_view body, CommandRequest& record);
