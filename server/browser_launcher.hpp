#pragma once
#include <string>

// Opens the default browser on url; a failure to start the opener is logged
// (without the url's fragment, which may carry the token).
void openBrowser(const std::string& url);
