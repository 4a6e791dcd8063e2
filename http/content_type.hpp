#pragma once
#include <string_view>

// The content type for a file name's extension (case ignored); empty when unknown.
std::string_view contentTypeByExtension(std::string_view name);
