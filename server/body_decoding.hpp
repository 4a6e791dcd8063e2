#pragma once
// Request bodies: the first JSON value of the body is decoded into a record of
// text fields (each endpoint's record, beside its handler, names them). Keys match
// fields without regard to letter case; unknown keys are ignored; a missing key
// leaves its field empty.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

struct TextField {
    std::string_view key;
    std::string* target;
    // When set, the decoded text is shown here, straight from the body where it can be.
    std::string_view* view = nullptr;
};

// Returns the decoder's message when the body cannot be decoded.
std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields);
