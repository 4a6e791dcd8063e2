#pragma once
#include <optional>
#include <string>
#include <string_view>

// The first value of `key` in a form-encoded query ("a=1&b=x+y"): percent escapes
// decoded and "+" read as a blank. Pairs that do not decode are skipped.
std::optional<std::string> firstQueryValue(std::string_view query, std::string_view key);
