#include "context/journal.hpp"

#include <algorithm>
#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/beast/zlib/inflate_stream.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <set>

#include "http/console.hpp"
#include "http/limits.hpp"
#include "platform/environment.hpp"
#include "platform/file_removal.hpp"
#include "platform/files.hpp"
#include "platform/hmac.hpp"
#include "platform/leftovers.hpp"
#include "platform/native.hpp"
#include "platform/private_file.hpp"
#include "platform/random.hpp"

namespace json = boost::json;

namespace {

namespace zlib = boost::beast::zlib;

// A kept content that deflates to less than this share of its size is stored deflated
// (as "<hash>.z"); other contents (already packed, random) are stored as they are.
// Huffman coding alone: several times faster than a search for repeats (about 4 ms a
// megabyte), and most of the gain on text.
constexpr double worthDeflating = 0.9;

std::optional<std::string> deflated(std::string_view bytes) {
    zlib::deflate_stream stream;
    stream.reset(1, 15, 8, zlib::Strategy::huffman);
    std::string out(stream.upper_bound(bytes.size()), '\0');
    zlib::z_params params;
    params.next_in = bytes.data();
    params.avail_in = bytes.size();
    params.next_out = out.data();
    params.avail_out = out.size();
    boost::system::error_code error;
    stream.write(params, zlib::Flush::finish, error);
    if (error && error != zlib::error::end_of_stream) return std::nullopt;
    out.resize(params.total_out);
    if (static_cast<double>(out.size()) >= worthDeflating * static_cast<double>(bytes.size())) return std::nullopt;
    return out;
}

// At most `limit` bytes out; nothing when the stored bytes do not inflate whole.
std::optional<std::string> inflated(std::string_view bytes, std::size_t limit) {
    zlib::inflate_stream stream;
    stream.reset(15);
    std::string out;
    zlib::z_params params;
    params.next_in = bytes.data();
    params.avail_in = bytes.size();
    for (;;) {
        const std::size_t had = out.size();
        out.resize(had + (1u << 20));
        params.next_out = out.data() + had;
        params.avail_out = 1u << 20;
        boost::system::error_code error;
        stream.write(params, zlib::Flush::sync, error);
        out.resize(out.size() - params.avail_out);
        if (error == zlib::error::end_of_stream) return out;
        if ((error && error != zlib::error::need_buffers) || out.size() > limit) return std::nullopt;
        if (params.avail_in == 0 && params.avail_out != 0) return std::nullopt;  // cut short
    }
}

std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::string hexOf(const platform::Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

bool validHash(std::string_view hash) {
    return hash.size() == 64 &&
           std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

const char* byName(ChangeBy by) {
    switch (by) {
    case ChangeBy::Tool: return "tool";
    case ChangeBy::Command: return "command";
    case ChangeBy::Restore: return "restore";
    }
    return "tool";
}

ChangeBy byFromName(std::string_view name) {
    if (name == "command") return ChangeBy::Command;
    if (name == "restore") return ChangeBy::Restore;
    return ChangeBy::Tool;
}

json::value versionJson(const FileVersion& version) {
    json::object object;
    switch (version.kind) {
    case FileVersion::Kind::Absent: object["absent"] = true; break;
    case FileVersion::Kind::Kept: object["hash"] = version.hash; break;
    case FileVersion::Kind::Unknown: object["unknown"] = version.why; break;
    case FileVersion::Kind::Folder: object["folder"] = true; break;
    }
    return object;
}

FileVersion versionFrom(const json::value& value) {
    FileVersion version;
    const json::object* object = value.if_object();
    if (!object) return version;
    if (auto* hash = object->if_contains("hash"); hash && hash->is_string() && validHash(hash->as_string())) {
        version.kind = FileVersion::Kind::Kept;
        version.hash = hash->as_string();
    } else if (auto* folder = object->if_contains("folder"); folder && folder->is_bool() && folder->as_bool()) {
        version.kind = FileVersion::Kind::Folder;
    } else if (auto* why = object->if_contains("unknown"); why && why->is_string()) {
        version.kind = FileVersion::Kind::Unknown;
        version.why = why->as_string();
    }
    return version;
}

json::value infoJson(const std::optional<platform::ScannedFile>& info) {
    if (!info) return nullptr;
    return json::array{info->size, info->modifiedNs, info->fileId, info->mode, info->link};
}

std::optional<platform::ScannedFile> infoFrom(const json::value& value, const std::string& path) {
    const json::array* array = value.if_array();
    if (!array || array->size() != 5) return std::nullopt;
    platform::ScannedFile info;
    info.path = path;
    auto number = [](const json::value& item) -> std::uint64_t {
        if (auto* u = item.if_uint64()) return *u;
        if (auto* i = item.if_int64()) return static_cast<std::uint64_t>(*i);
        return 0;
    };
    info.size = number((*array)[0]);
    info.modifiedNs = number((*array)[1]);
    info.fileId = number((*array)[2]);
    info.mode = static_cast<std::uint32_t>(number((*array)[3]));
    info.link = (*array)[4].is_bool() && (*array)[4].as_bool();
    return info;
}

std::string changeLine(const JournalChange& change) {
    json::object line;
    line["project"] = change.project;
    line["conversation"] = change.conversation;
    line["run"] = change.run;
    line["step"] = change.step;
    line["by"] = byName(change.by);
    line["path"] = change.path;
    line["before"] = versionJson(change.before);
    line["after"] = versionJson(change.after);
    line["at"] = change.at;
    line["beforeInfo"] = infoJson(change.beforeInfo);
    line["afterInfo"] = infoJson(change.afterInfo);
    return json::serialize(line) + "\n";
}

std::string text(const json::object& object, std::string_view key) {
    auto* value = object.if_contains(key);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

std::string knownKey(const std::string& project, const std::string& path) { return project + "\n" + path; }

// Whether two looks at a file saw the same file unchanged.
bool sameFile(const platform::ScannedFile& a, const platform::ScannedFile& b) {
    return a.size == b.size && a.modifiedNs == b.modifiedNs && a.fileId == b.fileId && a.mode == b.mode &&
           a.link == b.link;
}

FileVersion unknown(std::string why) {
    FileVersion version;
    version.kind = FileVersion::Kind::Unknown;
    version.why = std::move(why);
    return version;
}

FileVersion absent() { return FileVersion{}; }

}  // namespace

std::optional<std::string> journalFolder() {
    auto folder = platform::userSettingsFolder();
    if (!folder) return std::nullopt;
    const std::string separator(platform::homeSeparator);
    return *folder + separator + "vantrel" + separator + "journal";
}

void recordMarked(const StepMark& mark, const std::string& root, ChangeBy by, JournalChange change) {
    change.project = root;
    change.conversation = mark.conversation;
    change.run = mark.run;
    change.step = mark.step;
    change.by = by;
    Journal::shared().record(std::move(change));
}

Journal& Journal::shared() {
    static Journal journal;
    return journal;
}

std::string Journal::blobPath(std::string_view hash) const {
    const std::string separator(platform::homeSeparator);
    return *folder_ + separator + "contents" + separator + std::string(hash);
}

std::string Journal::logPath() const { return *folder_ + std::string(platform::homeSeparator) + "changes.jsonl"; }

void Journal::open(const std::optional<std::string>& folder, std::uint64_t maxBytes) {
    std::lock_guard lock(mutex_);
    maxBytes_ = maxBytes;
    folder_.reset();
    if (!folder) return;
    const std::string separator(platform::homeSeparator);
    // Its folder (and the settings folders above it that are missing) private to the user.
    if (auto problem = platform::makePrivateFolder(*folder + separator + "contents")) {
        printLine("⚠️ Checkpoints are not kept: " + *problem + "\n");
        return;
    }
    folder_ = folder;
    load();
}

void Journal::load() {
    changes_.clear();
    known_.clear();
    blobs_.clear();
    blobBytes_ = 0;
    dropped_.clear();
    std::vector<platform::DirEntry> entries;
    const std::string contentsFolder = *folder_ + std::string(platform::homeSeparator) + "contents";
    // A content being written when an agent was killed stays as its temporary file; one no
    // live agent is writing goes now (each is marked in use while it is written).
    platform::removeLeftovers(contentsFolder);
    if (!platform::listFolder(contentsFolder, entries))
        for (const auto& entry : entries)
            if (const std::string hash = entry.name.substr(0, 64);
                entry.isPlainFile && validHash(hash) && (entry.name.size() == 64 || entry.name == hash + ".z")) {
                blobs_[hash] = static_cast<std::uint64_t>(entry.size);
                blobBytes_ += static_cast<std::uint64_t>(entry.size);
            }
    std::string log;
    bool missing = false;
    // The log is kept within the journal's bound (record() sees to it), so that bound is also
    // how much of it is trusted to be the journal's; a bound lowered since still reads what
    // the default one kept, and the next change brings the journal under the new one.
    const std::uint64_t readable = std::max<std::uint64_t>(maxBytes_, Limits{}.journalMaxBytes.value);
    if (auto problem = platform::readPrivateFile(logPath(), readable, log, missing)) {
        problem_ = *problem;
        printLine("⚠️ Checkpoint journal not read: " + *problem + "\n");
        return;
    }
    logBytes_ = log.size();
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short by a stop: left out
        boost::system::error_code error;
        json::value value = json::parse(std::string_view(log).substr(at, end - at), error);
        at = end + 1;
        const json::object* line = error ? nullptr : value.if_object();
        if (!line) continue;
        if (line->contains("dropped")) {
            dropped_.push_back({text(*line, "project"), text(*line, "conversation"), text(*line, "dropped")});
            continue;
        }
        JournalChange change;
        change.project = text(*line, "project");
        change.conversation = text(*line, "conversation");
        change.run = text(*line, "run");
        change.path = text(*line, "path");
        if (auto* step = line->if_contains("step"); step && step->is_number()) change.step = step->to_number<unsigned>();
        change.by = byFromName(text(*line, "by"));
        if (auto* before = line->if_contains("before")) change.before = versionFrom(*before);
        if (auto* after = line->if_contains("after")) change.after = versionFrom(*after);
        if (auto* when = line->if_contains("at"); when && when->is_number()) change.at = when->to_number<std::uint64_t>();
        if (auto* info = line->if_contains("beforeInfo")) change.beforeInfo = infoFrom(*info, change.path);
        if (auto* info = line->if_contains("afterInfo")) change.afterInfo = infoFrom(*info, change.path);
        if (change.project.empty() || change.run.empty() || change.path.empty()) continue;
        // A content that is gone (removed by hand) is no longer known.
        for (FileVersion* version : {&change.before, &change.after})
            if (version->kind == FileVersion::Kind::Kept && !blobs_.contains(version->hash))
                *version = unknown("su contenido guardado ya no está en el diario");
        noteKnown(change);
        changes_.push_back(std::move(change));
    }
}

void Journal::noteKnown(const JournalChange& change) {
    const std::string key = knownKey(change.project, change.path);
    if (change.after.kind == FileVersion::Kind::Kept && change.afterInfo) {
        known_[key] = {*change.afterInfo, change.after.hash};
        return;
    }
    if (change.after.kind == FileVersion::Kind::Absent) known_.erase(key);
    if (change.before.kind == FileVersion::Kind::Kept && change.beforeInfo && !known_.contains(key) &&
        change.after.kind != FileVersion::Kind::Absent)
        known_[key] = {*change.beforeInfo, change.before.hash};
}

std::optional<std::string> Journal::storeBlob(const std::string& hash, std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        if (blobs_.contains(hash)) return std::nullopt;
    }
    const auto packed = deflated(bytes);
    const std::string_view stored = packed ? std::string_view(*packed) : bytes;
    if (auto problem = platform::writePrivateFile(blobPath(hash) + (packed ? ".z" : ""), stored)) return problem;
    std::lock_guard lock(mutex_);
    if (blobs_.try_emplace(hash, stored.size()).second) blobBytes_ += stored.size();
    return std::nullopt;
}

FileVersion Journal::keep(const std::string& root, const std::string& path, platform::ScannedFile* info,
                          bool byMetadata) {
    if (!enabled()) return unknown("el diario no está disponible");
    // A file the journal already holds, unchanged since, costs a look at its metadata.
    platform::BeneathRead look = platform::readBeneath(root, path, 0);
    if (look.missing) return absent();
    if (info) *info = look.info;
    if (look.folder) {
        FileVersion version;
        version.kind = FileVersion::Kind::Folder;
        return version;
    }
    if (byMetadata && !look.failure && !look.notPlain) {
        std::lock_guard lock(mutex_);
        auto known = known_.find(knownKey(root, path));
        if (known != known_.end() && sameFile(known->second.info, look.info) && blobs_.contains(known->second.hash)) {
            FileVersion version;
            version.kind = FileVersion::Kind::Kept;
            version.hash = known->second.hash;
            return version;
        }
    }
    platform::BeneathRead read = platform::readBeneath(root, path, limits().journalFileMax);
    if (read.missing) return absent();
    if (info) *info = read.info;
    if (read.notPlain) return unknown(read.info.link ? "es un enlace; no se guarda" : "no es un archivo normal");
    if (read.tooLarge) return unknown("demasiado grande para guardarlo");
    if (read.failure) return unknown("no se pudo leer: " + *read.failure);
    FileVersion version;
    version.kind = FileVersion::Kind::Kept;
    version.hash = hexOf(platform::sha256(read.bytes));
    if (auto problem = storeBlob(version.hash, read.bytes)) {
        std::lock_guard lock(mutex_);
        problem_ = *problem;
        return unknown("no se pudo guardar: " + *problem);
    }
    std::lock_guard lock(mutex_);
    known_[knownKey(root, path)] = {read.info, version.hash};
    return version;
}

void Journal::record(JournalChange change) {
    if (!enabled()) return;
    settle();  // in the order the changes were made
    if (change.at == 0) change.at = nowMs();
    if (change.before == change.after && change.before.kind != FileVersion::Kind::Unknown) return;
    const std::string line = changeLine(change);
    std::lock_guard lock(mutex_);
    if (logBytes_ + line.size() > maxBytes_) {
        // Older runs go to make room; a run that alone fills the log stops being recorded,
        // rather than leave a log too large to be read at the next start.
        boundLocked(change.run, line.size());
        if (logBytes_ + line.size() > maxBytes_) {
            problem_ = "el diario llegó a su límite de tamaño; los cambios siguientes de esta ejecución no se guardan";
            return;
        }
    }
    if (auto problem = platform::appendPrivateFile(logPath(), line)) {
        problem_ = *problem;
        return;
    }
    logBytes_ += line.size();
    const std::string run = change.run;
    noteKnown(change);
    changes_.push_back(std::move(change));
    boundLocked(run);
}

void Journal::boundLocked(const std::string& keepRun, std::uint64_t coming) {
    if (bytesOnDiskUnlocked() + coming <= maxBytes_) return;
    // The oldest runs go first, never the one being recorded.
    std::vector<std::pair<std::string, std::string>> order;  // run key, first seen
    std::set<std::string> seen;
    for (const auto& change : changes_) {
        const std::string key = change.project + "\n" + change.conversation + "\n" + change.run;
        if (change.run != keepRun && seen.insert(key).second) order.emplace_back(key, change.run);
    }
    std::set<std::string> dropping;
    std::uint64_t estimate = bytesOnDiskUnlocked();
    for (const auto& [key, run] : order) {
        if (estimate + coming <= maxBytes_) break;
        dropping.insert(key);
        // What goes is not known until the contents still used are counted: one run at a time.
        // The log is rewritten with what stays (and a line per dropped run): counted too.
        std::set<std::string> used;
        estimate = 0;
        for (const auto& change : changes_) {
            const std::string changeKey = change.project + "\n" + change.conversation + "\n" + change.run;
            if (dropping.contains(changeKey)) continue;
            estimate += changeLine(change).size();
            for (const FileVersion* version : {&change.before, &change.after})
                if (version->kind == FileVersion::Kind::Kept) used.insert(version->hash);
        }
        for (const auto& gone : dropped_) estimate += gone.project.size() + gone.conversation.size() + gone.run.size() + 48;
        for (const auto& gone : dropping) estimate += gone.size() + 48;
        for (const auto& [hash, size] : blobs_)
            if (used.contains(hash)) estimate += size;
    }
    if (dropping.empty()) return;
    std::vector<JournalChange> kept;
    std::string log;
    for (auto& dropped : dropped_) {
        json::object line{{"dropped", dropped.run}, {"project", dropped.project}, {"conversation", dropped.conversation}};
        log += json::serialize(line) + "\n";
    }
    std::set<std::string> noted;
    for (auto& change : changes_) {
        const std::string key = change.project + "\n" + change.conversation + "\n" + change.run;
        if (!dropping.contains(key)) {
            log += changeLine(change);
            kept.push_back(std::move(change));
        } else if (noted.insert(key).second) {
            dropped_.push_back({change.project, change.conversation, change.run});
            json::object line{{"dropped", change.run}, {"project", change.project}, {"conversation", change.conversation}};
            log = json::serialize(line) + "\n" + log;
        }
    }
    if (auto problem = platform::writePrivateFile(logPath(), log)) {
        problem_ = *problem;
        return;  // the old log stays whole; the runs stay too
    }
    changes_ = std::move(kept);
    logBytes_ = log.size();
    std::set<std::string> used;
    known_.clear();
    for (const auto& change : changes_) {
        noteKnown(change);
        for (const FileVersion* version : {&change.before, &change.after})
            if (version->kind == FileVersion::Kind::Kept) used.insert(version->hash);
    }
    for (auto it = blobs_.begin(); it != blobs_.end();) {
        if (used.contains(it->first)) {
            ++it;
            continue;
        }
        platform::removePrivateFile(blobPath(it->first));
        platform::removePrivateFile(blobPath(it->first) + ".z");
        blobBytes_ -= it->second;
        it = blobs_.erase(it);
    }
}

void Journal::later(std::function<void()> task) {
    std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
    if (!workerStarted_) {
        workerStarted_ = true;
        // Lives as long as the program; the journal is never destroyed before it ends.
        worker_ = std::thread([this] {
            std::unique_lock lock(tasksMutex_);
            workerId_ = std::this_thread::get_id();
            for (;;) {
                tasksChanged_.wait(lock, [this] { return !tasks_.empty(); });
                auto next = std::move(tasks_.front());
                tasks_.pop_front();
                running_ = true;
                lock.unlock();
                next();
                lock.lock();
                running_ = false;
                tasksChanged_.notify_all();
            }
        });
        worker_.detach();
    }
    tasksChanged_.notify_all();
}

void Journal::settle() {
    std::unique_lock lock(tasksMutex_);
    if (std::this_thread::get_id() == workerId_) return;
    tasksChanged_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

Journal::CommandTurn Journal::commandTurn(const std::string& root, const std::function<bool()>& cancelled) {
    if (!enabled()) return {};
    std::unique_lock lock(turnsMutex_);
    // Woken when a turn ends; a client gone meanwhile is noticed within a tenth of a second.
    while (turnsHeld_.contains(root)) {
        if (cancelled && cancelled()) return {};
        turnsChanged_.wait_for(lock, std::chrono::milliseconds(100));
    }
    turnsHeld_.insert(root);
    return CommandTurn(this, root);
}

Journal::CommandTurn::~CommandTurn() {
    if (!journal_) return;
    {
        std::lock_guard lock(journal_->turnsMutex_);
        journal_->turnsHeld_.erase(root_);
    }
    journal_->turnsChanged_.notify_all();
}

platform::ProjectScan Journal::scan(const std::string& root, const std::string& under) {
    settle();
    return platform::scanProject(root, under);
}

void Journal::recordCommand(const StepMark& mark, const std::string& root, const platform::ProjectScan& before) {
    if (!enabled() || before.failure) return;
    platform::ProjectScan after = platform::scanProject(root);
    if (after.failure) return;
    auto record1 = [&](const std::string& path, FileVersion was, std::optional<platform::ScannedFile> wasInfo) {
        JournalChange change;
        change.project = root;
        change.conversation = mark.conversation;
        change.run = mark.run;
        change.step = mark.step;
        change.by = ChangeBy::Command;
        change.path = path;
        change.before = std::move(was);
        change.beforeInfo = std::move(wasInfo);
        platform::ScannedFile info;
        change.after = keep(root, path, &info);
        if (change.after.kind != FileVersion::Kind::Absent) change.afterInfo = info;
        record(std::move(change));
    };
    // What the command found: the contents the journal holds for the file as it was, if any.
    auto earlier = [&](const platform::ScannedFile& file) {
        std::lock_guard lock(mutex_);
        auto known = known_.find(knownKey(root, file.path));
        if (known != known_.end() && sameFile(known->second.info, file) && blobs_.contains(known->second.hash)) {
            FileVersion version;
            version.kind = FileVersion::Kind::Kept;
            version.hash = known->second.hash;
            return version;
        }
        return unknown("su contenido anterior nunca se guardó");
    };
    auto b = before.files.begin();
    auto a = after.files.begin();
    while (b != before.files.end() || a != after.files.end()) {
        if (a == after.files.end() || (b != before.files.end() && b->path < a->path)) {
            record1(b->path, earlier(*b), *b);
            ++b;
        } else if (b == before.files.end() || a->path < b->path) {
            record1(a->path, absent(), std::nullopt);
            ++a;
        } else {
            if (!sameFile(*a, *b)) record1(a->path, earlier(*b), *b);
            ++a;
            ++b;
        }
    }
}

std::vector<Journal::Kept> Journal::keepEntry(const std::string& root, const std::string& path) {
    std::vector<Kept> kept;
    if (!enabled()) return kept;
    settle();
    platform::BeneathRead look = platform::readBeneath(root, path, 0);
    if (look.missing) return kept;
    std::vector<std::string> paths;
    if (look.folder) {
        // A folder (its own metadata is not listed): every file in it, and every empty
        // folder (itself too, when empty), so that a restore brings the tree back whole.
        platform::ProjectScan inside = platform::scanProject(root, path);
        for (auto& file : inside.files) paths.push_back(file.path);
        for (auto& folder : inside.emptyFolders) paths.push_back(folder);
    } else {
        paths.push_back(path);
    }
    for (auto& file : paths) {
        Kept one;
        one.path = file;
        one.version = keep(root, file, &one.info);
        kept.push_back(std::move(one));
    }
    return kept;
}

std::optional<std::string> Journal::contents(std::string_view hash) {
    if (!enabled() || !validHash(hash)) return std::nullopt;
    settle();
    {
        std::lock_guard lock(mutex_);
        if (!blobs_.contains(std::string(hash))) return std::nullopt;
    }
    std::string bytes;
    bool missing = false;
    const std::size_t limit = limits().journalFileMax;
    if (platform::readPrivateFile(blobPath(hash), limit, bytes, missing)) return std::nullopt;
    if (!missing) return bytes;
    if (platform::readPrivateFile(blobPath(hash) + ".z", limit, bytes, missing) || missing) return std::nullopt;
    return inflated(bytes, limit);
}

std::uint64_t Journal::bytesOnDisk() {
    std::lock_guard lock(mutex_);
    return bytesOnDiskUnlocked();
}

std::uint64_t Journal::bytesOnDiskUnlocked() const { return logBytes_ + blobBytes_; }

std::string Journal::timelineJson(const std::string& root, const std::string& conversation) {
    settle();
    std::lock_guard lock(mutex_);
    json::array runs;
    std::map<std::string, std::size_t> runAt;
    for (const auto& change : changes_) {
        if (change.project != root || change.conversation != conversation) continue;
        auto [it, fresh] = runAt.try_emplace(change.run, runs.size());
        if (fresh) runs.push_back(json::object{{"run", change.run}, {"at", change.at}, {"steps", json::array()}});
        json::array& steps = runs[it->second].as_object()["steps"].as_array();
        json::object* step = nullptr;
        for (auto& item : steps)
            if (item.as_object()["step"].to_number<unsigned>() == change.step) step = &item.as_object();
        if (!step) {
            steps.push_back(json::object{{"step", change.step}, {"changes", json::array()}});
            step = &steps.back().as_object();
        }
        json::array& listed = (*step)["changes"].as_array();
        if (listed.size() >= limits().journalStepListedMax) {
            (*step)["more"] = (*step).contains("more") ? (*step)["more"].to_number<std::uint64_t>() + 1 : 1;
            continue;
        }
        const char* kind = change.before.kind == FileVersion::Kind::Absent  ? "added"
                           : change.after.kind == FileVersion::Kind::Absent ? "deleted"
                                                                            : "changed";
        listed.push_back(json::object{{"path", change.path},
                                                             {"change", kind},
                                                             {"by", byName(change.by)},
                                                             {"before", versionJson(change.before)},
                                                             {"after", versionJson(change.after)}});
    }
    json::array dropped;
    for (const auto& run : dropped_)
        if (run.project == root && run.conversation == conversation) dropped.push_back(json::value(run.run));
    json::object reply{{"enabled", enabled()},
                       {"conversation", conversation},
                       {"leftOut", json::array{".git"}},
                       {"runs", std::move(runs)},
                       {"dropped", std::move(dropped)},
                       {"bytes", bytesOnDiskUnlocked()},
                       {"maxBytes", maxBytes_}};
    if (!problem_.empty()) reply["problem"] = problem_;
    return json::serialize(reply) + "\n";
}

RestoreOutcome Journal::restore(const std::string& root, const RestoreAsk& ask, const std::optional<StepMark>& given) {
    settle();
    RestoreOutcome outcome;
    StepMark mark = given.value_or(StepMark{ask.conversation, "restore-" + platform::randomHex(4), 1});
    outcome.markRun = mark.run;
    // Per file, in the order first changed: its version before the first change in
    // scope, and after the last one.
    struct Span {
        std::string path;
        FileVersion before, after;
    };
    std::vector<Span> spans;
    {
        std::lock_guard lock(mutex_);
        std::map<std::string, std::size_t> at;
        for (const auto& change : changes_) {
            if (change.project != root || change.conversation != ask.conversation || change.run != ask.run) continue;
            if (ask.step && change.step != *ask.step) continue;
            if (ask.path && change.path != *ask.path) continue;
            auto [it, fresh] = at.try_emplace(change.path, spans.size());
            if (fresh) spans.push_back({change.path, change.before, change.after});
            else spans[it->second].after = change.after;
        }
    }
    for (const auto& span : spans) {
        // Read whatever the metadata says: a file rewritten in place within the clock's
        // tick keeps its size, time and inode, and the user's edit must not pass for ours.
        platform::ScannedFile nowInfo;
        FileVersion now = keep(root, span.path, &nowInfo, false);
        if (now == span.before) {
            outcome.unchanged.push_back(span.path);
            continue;
        }
        auto choice = std::find_if(ask.choices.begin(), ask.choices.end(),
                                   [&](const RestoreChoice& c) { return c.path == span.path; });
        if (!(now == span.after) || now.kind == FileVersion::Kind::Unknown) {
            // Changed since the run (by the user or anything else): never overwritten unasked.
            if (choice == ask.choices.end()) {
                outcome.conflicts.push_back({span.path, span.before, span.after, now});
                continue;
            }
            if (!choice->takeBefore) {
                outcome.kept.push_back(span.path);
                continue;
            }
        }
        JournalChange change;
        change.project = root;
        change.conversation = mark.conversation;
        change.run = mark.run;
        change.step = mark.step;
        change.by = ChangeBy::Restore;
        change.path = span.path;
        change.before = now;
        if (now.kind != FileVersion::Kind::Absent) change.beforeInfo = nowInfo;
        if (span.before.kind == FileVersion::Kind::Unknown) {
            outcome.failed.emplace_back(span.path, span.before.why);
            continue;
        }
        if (span.before.kind == FileVersion::Kind::Folder) {
            if (auto problem = platform::makeFolderBeneath(root, span.path)) {
                outcome.failed.emplace_back(span.path, *problem);
                continue;
            }
            change.after = span.before;
        } else if (span.before.kind == FileVersion::Kind::Absent && now.kind == FileVersion::Kind::Folder) {
            if (auto problem = platform::removeEmptyFolderBeneath(root, span.path)) {
                outcome.failed.emplace_back(span.path, *problem);
                continue;
            }
            change.after = absent();
        } else if (span.before.kind == FileVersion::Kind::Absent) {
            platform::RemovalResult removed = platform::removePlainFile(root, span.path);
            if (removed.outcome != platform::Removal::Removed && removed.outcome != platform::Removal::Missing) {
                outcome.failed.emplace_back(span.path, removed.failure);
                continue;
            }
            change.after = absent();
        } else {
            auto bytes = contents(span.before.hash);
            if (!bytes) {
                outcome.failed.emplace_back(span.path, "su contenido guardado ya no está en el diario");
                continue;
            }
            platform::ScannedFile info;
            if (auto problem = platform::writeBeneath(root, span.path, *bytes, &info)) {
                outcome.failed.emplace_back(span.path, *problem);
                continue;
            }
            change.after = span.before;
            change.afterInfo = info;
        }
        record(std::move(change));
        outcome.restored.push_back(span.path);
    }
    return outcome;
}
