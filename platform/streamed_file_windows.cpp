#include "platform/streamed_file.hpp"

namespace platform {

// Files are read whole here; a TransmitFile stream can come later.
Failure readForReply(const std::string& path, std::string& bytes, std::unique_ptr<StreamedFile>& streamed) {
    streamed.reset();
    return readWholeFile(path, bytes);
}

}  // namespace platform
