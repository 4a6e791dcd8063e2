/*
 * Maps the body's two keys onto the record; `body` must outlive `record.content`.
 */
#include "fs/write_request.hpp"

#include "server/body_decoding.hpp"

std::optional<std::string> decodeBody(std::string_view body, WriteRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}, {"content", &record.decodedContent, &record.content}});
}
