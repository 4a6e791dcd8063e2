#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The first value of `key` in a form-encoded query ("a=1&b=x+y"): percent escapes
// decoded and "+" read as a blank. Pairs that do not decode are skipped.
std::optional<std::string> firstQueryValue(std::string_view query, std::string_view key);

// Every value of `key` in order, decoded the same way, while `take` returns true.
void eachQueryValue(std::string_view query, std::string_view key, const std::function<bool(std::string)>& take);

// Every byte but letters, digits, "-._~" and those in `alsoPlain` written as %XX,
// so the text is one piece of a URL whatever it holds.
std::string percentEncode(std::string_view text, std::string_view alsoPlain = "");
