#pragma once
#include <exception>
#include <string>
#include <string_view>

// A line for the user on standard output, written whole; `text` ends with its line
// feed, and any line break before it is shown escaped.
void printLine(std::string_view text);

// A log line on standard error, prefixed with the local date and time.
void logLine(std::string_view message);

// Text as both write it: control characters (from a command, a path, a model server)
// shown escaped ("\e", "\r", "\n", "\x07", "\u009b"), so none can move the cursor,
// rewrite earlier lines, start a line of its own or change the terminal. Tabs are kept.
std::string consoleText(std::string_view text);

// What a program caught and lived through (a connection ended by what its request
// threw, say), as its one log line: "<where>: <what>", for any exception alike.
std::string caughtText(std::string_view where, std::exception_ptr caught);

// Logs caughtText once. Both programs' connection code reports this way:
//     catch (...) { logCaught("connection ended", std::current_exception()); }
void logCaught(std::string_view where, std::exception_ptr caught);
