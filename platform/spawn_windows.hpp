#pragma once
// Finding and naming programs to start on Windows, shared by the browser launcher
// and the command runner.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The full path of a program found on the search path (PATH, with the PATHEXT
// endings). The current folder is never searched, so a file dropped into a project
// cannot stand in for a system program.
std::optional<std::wstring> findOnSearchPath(std::wstring_view program);

// The agent's environment block (for CreateProcessW with CREATE_UNICODE_ENVIRONMENT)
// without the agent's own secret settings: the commands it runs never see the token.
std::wstring environmentForChildren();

// One argument written for the command line so that the program reads it back
// whole; plain words stay unquoted (some programs parse their line themselves).
std::wstring commandLineArgument(std::wstring_view argument);

}  // namespace platform
