#pragma once
#include <string>
#include <string_view>

#include "http/json_writer.hpp"

// {"path": path, "status": "ok"} and a line break: the reply of change-root and make-folder.
inline std::string pathStatusJson(std::string_view path) {
    std::string json;
    JsonWriter writer(json);
    writer.beginObject();
    writer.key("path");
    writer.string(path);
    writer.key("status");
    writer.string("ok");
    writer.endObject();
    writer.endLine();
    return json;
}
