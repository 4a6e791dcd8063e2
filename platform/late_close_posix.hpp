#pragma once
// Descriptors closed on a thread of their own. Closing the last hold on a file whose
// last name is gone frees its pages and blocks there and then, which for a large file
// takes tens of milliseconds: work that nobody waits for once a save has replaced it.
namespace platform {

// Closes `fd` soon, on a thread that serves no sockets.
void closeLater(int fd);

}  // namespace platform
