#pragma once
#include <string_view>

// A line for the user on standard output, written whole.
void printLine(std::string_view text);

// A log line on standard error, prefixed with the local date and time.
void logLine(std::string_view message);
