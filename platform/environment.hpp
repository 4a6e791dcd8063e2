#pragma once
#include <optional>
#include <string>

namespace platform {

// The user's home folder: USERPROFILE on Windows, HOME elsewhere. Empty or unset gives nothing.
std::optional<std::string> homeFolder();

// Where this user's programs keep their settings: XDG_CONFIG_HOME (when absolute) or
// HOME/.config elsewhere, LOCALAPPDATA on Windows. Nothing when none is known.
std::optional<std::string> userSettingsFolder();

// The process's working folder, as UTF-8.
std::optional<std::string> currentFolder();

// An environment setting as UTF-8; unset gives nothing.
std::optional<std::string> environmentValue(const char* name);

// Local date and time as "YYYY/MM/DD hh:mm:ss".
std::string localTimeStamp();

// Lets the console show UTF-8 text (the banners carry pictographs).
void prepareConsole();

}  // namespace platform

namespace platform {

// The program's first command-line argument as UTF-8, if there is one.
std::optional<std::string> firstArgument(int argc, char** argv);

}  // namespace platform
