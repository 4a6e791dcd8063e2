#pragma once
// The content policies of the studio's pages.
#include <string_view>

// Where the studio's pages may fetch, show, frame and connect: the places the
// page's settings name (cmake/PageSettings.cmake), and never framed by others.
std::string_view studioPagePolicy();

// The live preview's frame page becomes the previewed HTML, which loads what it
// names: its policy keeps it in a sandbox of its own (no access to the studio
// or the agent as their origin) instead of restricting what it loads.
inline constexpr std::string_view previewPagePath = "/preview.html";
inline constexpr std::string_view previewPagePolicy = "sandbox allow-scripts allow-forms; frame-ancestors 'self'";
