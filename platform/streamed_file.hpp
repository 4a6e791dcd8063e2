#pragma once
// File replies without holding a large file in memory: its bytes go from the
// system's file cache straight to the socket.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.hpp"

namespace platform {

class StreamedFile {
public:
    virtual ~StreamedFile() = default;
    virtual std::int64_t size() const = 0;
    // Sends what the socket takes now, from where the last call stopped, and never waits
    // for the client (the socket is put in non-blocking mode): Full when the socket takes
    // no more for now (call again once it is writable), Failed when it fails or the file
    // shrank meanwhile (the connection must then end, since its length was already announced).
    enum class SendState { Done, Full, Failed };
    virtual SendState sendSome(boost::asio::ip::tcp::socket& socket) = 0;
};

// Reads a file for a reply. Small files come back whole in `bytes`. A large plain
// file is left open in `streamed`, and `bytes` then holds only its first
// `headLength` bytes (what its content type is told from). A device or a pipe is
// read up to a bound and refused beyond it. Fails as readWholeFile does.
Failure readForReply(const std::string& path, std::size_t headLength, std::string& bytes,
                     std::unique_ptr<StreamedFile>& streamed);

// A small file read a moment ago, read again only when nothing in it must wait for the
// disk (a step that may not block, on an event loop); false when it must (readForReply
// then, where waiting is allowed), or when the system cannot tell.
bool readSmallFileNow(const std::string& path, std::string& bytes);

// The same for a page's own files (the live preview): only a regular file whose
// real place, the one actually opened, is inside `realRoot` (as realPlace gives it),
// never one of a kernel's own file systems (/proc, /sys), whose files claim no size.
// `place` gets the real place of what was opened, for the caller's own rules.
Failure readInsideForReply(const std::string& realRoot, const std::string& path, std::size_t headLength,
                           std::string& bytes, std::unique_ptr<StreamedFile>& streamed, std::string& place);

}  // namespace platform
