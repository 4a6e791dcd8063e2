#pragma once
#include <string>

// Opens the default browser on url; a failure to start the opener is logged.
void openBrowser(const std::string& url);
