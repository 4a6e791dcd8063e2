#pragma once
// The checkpoint journal: every change the assistant makes to a project, through the
// file routes or by a command, kept per run and per step so that a run, a step or one
// file can be put back. It lives in the user's settings folder (never in the project),
// private to the user; each content is stored once, under its SHA-256, however often
// it repeats; its size is bounded, the oldest runs going first.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/http_types.hpp"
#include "platform/project_files.hpp"

#include "http/step_mark.hpp"

inline constexpr std::string_view defaultConversation = "principal";

// One version of a file: not there, its contents (by hash), never recorded, or an empty
// folder (kept so that a folder removed whole comes back with its empty folders).
struct FileVersion {
    enum class Kind { Absent, Kept, Unknown, Folder };
    Kind kind = Kind::Absent;
    std::string hash;  // Kept
    std::string why;   // Unknown: why the contents are not known
    bool operator==(const FileVersion& other) const {
        return kind == other.kind && (kind != Kind::Kept || hash == other.hash);
    }
};

enum class ChangeBy { Tool, Command, Restore };

struct JournalChange {
    std::string project;
    std::string conversation;
    std::string run;
    unsigned step = 0;
    ChangeBy by = ChangeBy::Tool;
    std::string path;  // relative to the project, "/" between names
    FileVersion before, after;
    std::uint64_t at = 0;  // milliseconds since 1970
    std::optional<platform::ScannedFile> beforeInfo, afterInfo;
};

struct RestoreChoice {
    std::string path;
    bool takeBefore = false;  // false: keep the file as it is now
};

struct RestoreAsk {
    std::string conversation = std::string(defaultConversation);
    std::string run;
    std::optional<unsigned> step;
    std::optional<std::string> path;
    std::vector<RestoreChoice> choices;
};

struct RestoreOutcome {
    std::vector<std::string> restored, unchanged, kept;
    struct Conflict {
        std::string path;
        FileVersion before, after, now;
    };
    std::vector<Conflict> conflicts;  // changed since the run: the user chooses
    std::vector<std::pair<std::string, std::string>> failed;  // path, why
    std::string markRun;  // the run the restore was recorded as
};

class Journal {
public:
    static Journal& shared();

    // Where the journal lives, and its bound in bytes; nothing: no folder is known,
    // and nothing is recorded (the timeline says so).
    void open(const std::optional<std::string>& folder, std::uint64_t maxBytes);
    bool enabled() const { return folder_.has_value(); }

    // A file route's change: the file's version before the change, then after it.
    // `byMetadata`: a file whose metadata is as the journal last kept it is taken to hold
    // those contents, unread (false: read it whatever its metadata says).
    FileVersion keep(const std::string& root, const std::string& path, platform::ScannedFile* info = nullptr,
                     bool byMetadata = true);
    void record(JournalChange change);

    // Work a reply need not wait for (keeping a save's new contents), run in order on
    // the journal's own thread; settle() waits until all of it has run, so whatever
    // reads or extends the journal sees every change recorded before it.
    void later(std::function<void()> task);
    void settle();

    // A marked command holds its project's turn from its first scan to its last, so two
    // marked commands running at once in one project never take each other's changes:
    // the second waits for the first (each is bounded by its time limit). Not held: the
    // wait was cancelled, and nothing is to be scanned or recorded.
    class CommandTurn {
    public:
        CommandTurn() = default;
        CommandTurn(Journal* journal, std::string root) : journal_(journal), root_(std::move(root)) {}
        CommandTurn(CommandTurn&& other) noexcept : journal_(std::exchange(other.journal_, nullptr)), root_(std::move(other.root_)) {}
        CommandTurn& operator=(CommandTurn&&) = delete;
        ~CommandTurn();
        bool held() const { return journal_ != nullptr; }

    private:
        Journal* journal_ = nullptr;
        std::string root_;
    };
    CommandTurn commandTurn(const std::string& root, const std::function<bool()>& cancelled);

    // A command's change: the project's metadata before it runs, then the comparison.
    platform::ProjectScan scan(const std::string& root, const std::string& under = "");
    void recordCommand(const StepMark& mark, const std::string& root, const platform::ProjectScan& before);

    // Before an entry (a file or a whole folder) is deleted or renamed: every file in it, kept.
    struct Kept {
        std::string path;
        FileVersion version;
        platform::ScannedFile info;
    };
    std::vector<Kept> keepEntry(const std::string& root, const std::string& path);

    std::string timelineJson(const std::string& root, const std::string& conversation);
    RestoreOutcome restore(const std::string& root, const RestoreAsk& ask, const std::optional<StepMark>& mark);
    // A kept content by its hash; nothing when the journal holds none.
    std::optional<std::string> contents(std::string_view hash);

    std::uint64_t bytesOnDisk();

private:
    std::uint64_t bytesOnDiskUnlocked() const;

public:

private:
    struct KnownFile {
        platform::ScannedFile info;
        std::string hash;
    };
    std::optional<std::string> storeBlob(const std::string& hash, std::string_view bytes);
    void load();
    void noteKnown(const JournalChange& change);
    void boundLocked(const std::string& keepRun, std::uint64_t coming = 0);  // coming: bytes about to be added
    std::string blobPath(std::string_view hash) const;
    std::string logPath() const;

    std::mutex mutex_;
    std::mutex turnsMutex_;
    std::condition_variable turnsChanged_;
    std::set<std::string> turnsHeld_;  // roots where a marked command runs
    std::mutex tasksMutex_;
    std::condition_variable tasksChanged_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;  // a task is being run
    bool workerStarted_ = false;
    std::thread worker_;
    std::thread::id workerId_;
    std::optional<std::string> folder_;
    std::uint64_t maxBytes_ = 0;
    std::vector<JournalChange> changes_;
    std::unordered_map<std::string, KnownFile> known_;        // project "\n" path -> its last kept version
    std::unordered_map<std::string, std::uint64_t> blobs_;   // hash -> bytes on disk
    std::uint64_t blobBytes_ = 0;  // the sum of blobs_
    std::uint64_t logBytes_ = 0;
    struct Dropped {
        std::string project, conversation, run;
    };
    std::vector<Dropped> dropped_;
    std::string problem_;  // the last failure to keep something, shown in the timeline
};

// Files `change` under the mark's run and step, in the project at root.
void recordMarked(const StepMark& mark, const std::string& root, ChangeBy by, JournalChange change);

// The journal's folder: the user's settings folder's vantrel/journal; nothing when none is known.
std::optional<std::string> journalFolder();
