#pragma once
// The content policies of the studio's pages.
#include <string_view>

// Where the studio's pages may fetch, show, frame and connect: the places the
// page's settings name (cmake/PageSettings.cmake), and never framed by others.
std::string_view studioPagePolicy();

// The live preview's frame page becomes the previewed HTML, a project's own page and
// so not to be trusted: its policy keeps it in a sandbox of its own (no access to the
// studio or the agent as their origin), and lets it load, connect and send forms
// only to the agent's own origin, where its files are (the key in their addresses
// keeps the rest of the project's reach to what the preview serves). Where the
// frame itself may go is the studio's frame-src. The same policy is on each of
// the preview's files, so a page reached by a link inside the frame is held alike.
inline constexpr std::string_view previewPagePath = "/preview.html";
inline constexpr std::string_view previewPagePolicy =
    "sandbox allow-scripts allow-forms; default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "media-src 'self' data: blob:; worker-src 'self' blob:; connect-src 'self'; form-action 'self'; "
    "frame-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'self'";
