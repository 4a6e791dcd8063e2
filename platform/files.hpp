#pragma once
// File-system operations on UTF-8 paths. Each failure comes back as the text
// "<operation> <path>: <system message>", ready to be sent to the client.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class InUseMark;

using Failure = std::optional<std::string>;

struct DirEntry {
    std::string name;
    bool isDir = false;     // as the listing reports it: a link to a folder is not a folder
    bool infoOk = false;    // false when the entry's own information could not be read
    std::int64_t size = 0;  // from the entry's own information (links are not followed)
    bool isPlainFile = false;  // a regular file itself: not a link, a folder, a device or a pipe
    // Moves whenever the entry's contents may have changed (the later of its change and
    // modification times, in nanoseconds; its last write time where the system has no
    // change time). Only compared with an earlier stamp of the same entry.
    std::int64_t stamp = 0;
};

// Lists a folder's entries sorted by name in byte order.
Failure listFolder(const std::string& path, std::vector<DirEntry>& out);

// True when path names an existing folder (links followed).
bool isFolder(const std::string& path);

// True when the system says nothing is at path (links followed): told by the
// system's error code, never by its words, which differ by language.
bool isMissing(const std::string& path);

// True when path itself is a link (a junction or other reparse point on Windows).
bool namesLink(const std::string& path);

// Reads a whole file: at most what it claims plus wholeReadSlack, so a file that
// never ends (/proc's claim 0 bytes) fails rather than filling the memory.
inline constexpr std::size_t wholeReadSlack = 16 << 20;
Failure readWholeFile(const std::string& path, std::string& out);

// Reads a file of at most `limit` bytes; a longer one fails ("longer than …").
Failure readFileUpTo(const std::string& path, std::size_t limit, std::string& out);

// Replaces a file's contents so that the old contents survive any failure:
// the bytes go to a temporary file beside the target, which is then renamed
// over it. Keeps an existing file's permission bits and writes through links.
Failure replaceFileContents(const std::string& path, std::string_view data);

// Whether a target that is no plain file (a device, a pipe), and so cannot be
// replaced, may be written into as it is.
enum class InPlace { Allowed, Refused };

// The same replacement, with the new contents given piece by piece as they come. They
// go to a private temporary file beside the target (".<name>.vantrel-<hex>.tmp",
// created exclusively), which `commit` renames over it; a replacement dropped before
// its commit, or one that failed, removes its temporary file and leaves the old contents.
class FileReplacement {
public:
    FileReplacement();
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    Failure open(const std::string& path, InPlace inPlace);
    Failure append(std::string_view data);
    // Hands back what was appended so far, piece by piece, while `each` returns true.
    Failure readBack(const std::function<bool(std::string_view)>& each);
    Failure commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the system knows a file as, whatever path leads to it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

struct NewFile {
    bool created = false;
    // Held while the file is in use, from before it held anything (so no agent sweeping
    // leftovers ever takes it); nothing where the system has no such mark.
    std::shared_ptr<InUseMark> inUse;
    bool nameTaken = false;  // something already has the name: a file, a folder, a link (even a broken one)
    Failure failure;         // why it was not created
    FileIdentity identity;   // of the created file
};

// Creates a file holding data only when nothing has its name yet; a link of that
// name is never followed. Readable by this account alone (0700 where modes exist): a
// command's script may hold a secret it exports.
NewFile createNewFile(const std::string& path, std::string_view data);

// Removes path only while it still names the file identity describes, so a file
// that someone else has put in its place since is left alone.
bool removeCreatedFile(const std::string& path, const FileIdentity& identity);

// Creates a folder and its missing parents (mode 0755); an existing folder is fine.
Failure makeFolders(const std::string& path);

}  // namespace platform
