/*
 * Decodes the "path" text field of a body into a PathRequest.
 */
#include "fs/path_request.hpp"

#include "http/body_decoding.hpp"

std::optional<std::string> decodeBody(std::string_view body, PathRequest& record) {
    return decodeTextFields(body, {{"path", &record.path}});
}
