#pragma once
// Request bodies: the first JSON value of the body is decoded into a record of
// text fields (each endpoint's record, beside its handler, names them). Keys match
// fields without regard to letter case; unknown keys are ignored; a missing key
// leaves its field empty. The body may be given whole or piece by piece as it
// arrives; the outcome is the same wherever the pieces are cut.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct TextField {
    std::string_view key;
    std::string* target;
};

// Takes one field's text as it is decoded, so that a large value is never held whole.
// A key may come more than once, in other letter cases too: each member of the
// object that names the field has its own number, and a value given again to the
// same member replaces the earlier one.
class StreamedText {
public:
    virtual ~StreamedText() = default;
    // A string value starts for this member; anything it was given before is void.
    virtual void begin(std::size_t member) = 0;
    virtual void piece(std::size_t member, std::string_view text) = 0;
};

class BodyDecoder {
public:
    // `streamedKey`, when given, names a field whose text goes to `streamed` instead
    // of being kept. Both must outlive the decoder, as must the fields' targets.
    explicit BodyDecoder(std::initializer_list<TextField> fields, std::string_view streamedKey = {},
                         StreamedText* streamed = nullptr);
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // The next bytes of the body. Those after the first value, or after an error, are ignored.
    void write(std::string_view bytes);

    // The body is complete: the decoder's message when it does not decode; otherwise
    // the fields' targets are filled in.
    std::optional<std::string> finish();

    // The text the field at this place in the list would get from what is decoded so
    // far (a later member may still change it).
    std::string textSoFar(std::size_t field) const;

    // Once `finish` succeeded: the member whose text the streamed field takes (none:
    // the field is empty).
    std::optional<std::size_t> streamedMember() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole body at once. Returns the decoder's message when it cannot be decoded.
std::optional<std::string> decodeTextFields(std::string_view body, std::initializer_list<TextField> fields);
