#pragma once
// Runs a program directly (no shell in between), reads all it prints through a
// pipe as the agent reads a command's output, and waits for it.
#include <cstddef>
#include <string>
#include <vector>

// Returns the number of output bytes; throws when the program fails.
std::size_t runChild(const std::vector<std::string>& argv);

// Starts a program in the background with its output thrown away.
int startChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment);

// Ends a child started by startChild and reaps it.
void stopChild(int pid);
