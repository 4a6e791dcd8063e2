#pragma once
#include <string>

#include "platform/files.hpp"
#include "http/json_writer.hpp"

// Writes the project tree of root as a JSON list of file nodes, streamed while the
// folders are walked so that a large project is never held twice. Names starting
// with "." and folders named node_modules are left out at every depth. Only a
// failure to list the root itself is reported; nothing is written then.
platform::Failure buildTree(const std::string& root, JsonWriter& writer);
