#include "fs/code_map.hpp"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <thread>

#include "fs/build_tree.hpp"
#include "platform/path_rules.hpp"
#include "platform/program.hpp"
#include "http/limits.hpp"

namespace {

// Below this many files one ctags is quicker than starting several.
constexpr std::size_t filesPerCtags = 256;

unsigned workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

struct Listing {
    std::string path;
    std::vector<platform::DirEntry> files;
    std::size_t folders = 0;
};

// The tree's walk, folders shared among a few threads: listing a folder is a
// system call per entry, and a large project has a hundred thousand of them.
std::vector<Listing> walk(const std::string& root) {
    std::vector<Listing> done;
    std::vector<std::string> waiting{""};
    std::size_t busy = 0;
    std::mutex lock;
    std::condition_variable changed;
    auto work = [&] {
        std::unique_lock held(lock);
        for (;;) {
            changed.wait(held, [&] { return !waiting.empty() || busy == 0; });
            if (waiting.empty()) return;
            std::string path = std::move(waiting.back());
            waiting.pop_back();
            ++busy;
            held.unlock();
            Listing listing;
            listing.path = path;
            std::vector<std::string> inner;
            for (auto& entry : treeEntries(path.empty() ? root : joinPath(root, path), DotEntries::LeftOut)) {
                if (entry.isDir) {
                    inner.push_back(path.empty() ? entry.name : path + '/' + entry.name);
                    ++listing.folders;
                } else {
                    listing.files.push_back(std::move(entry));
                }
            }
            held.lock();
            --busy;
            done.push_back(std::move(listing));
            for (auto& folder : inner) waiting.push_back(std::move(folder));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers(); ++i) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    std::sort(done.begin(), done.end(), [](const Listing& a, const Listing& b) { return a.path < b.path; });
    return done;
}

bool sameFiles(const Listing& listing, const MappedFolder& folder) {
    if (listing.files.size() != folder.files.size() || listing.folders != folder.folders) return false;
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        const auto& now = listing.files[i];
        const auto& before = folder.files[i];
        if (now.name != before.name || now.size != before.size || now.stamp != before.stamp) return false;
    }
    return true;
}

std::string filePath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + '/' + name;
}

// Runs ctags on the paths, split among a few runs at once for a large list.
TagRun readSymbols(const std::string& root, const std::vector<std::string>& paths) {
    const std::size_t runs = std::clamp<std::size_t>(paths.size() / filesPerCtags, 1, workers());
    std::vector<TagRun> results(runs);
    std::vector<std::thread> threads;
    auto part = [&](std::size_t index) {
        const std::size_t from = paths.size() * index / runs, to = paths.size() * (index + 1) / runs;
        results[index] = runCtags(root, {paths.begin() + from, paths.begin() + to},
                                      std::chrono::milliseconds(limits().codeMapCtagsTimeLimitMs.value));
    };
    for (std::size_t i = 1; i < runs; ++i) threads.emplace_back(part, i);
    part(0);
    for (auto& thread : threads) thread.join();
    TagRun all = std::move(results[0]);
    for (std::size_t i = 1; i < runs; ++i) {
        all.missing = all.missing || results[i].missing;
        if (!all.failure) all.failure = results[i].failure;
        all.symbols.merge(results[i].symbols);
    }
    return all;
}

}  // namespace

void CodeMap::noteWritten(const std::string& path) {
    std::lock_guard held(writtenLock_);
    written_.insert(path);
}

CodeMapRefresh CodeMap::refresh() {
    std::lock_guard one(refreshing_);
    std::unordered_set<std::string> written;
    {
        std::lock_guard held(writtenLock_);
        written.swap(written_);
    }
    const bool haveCtags = platform::onSearchPath("ctags");
    std::unordered_map<std::string_view, const std::shared_ptr<const MappedFolder>*> before;
    if (view_)
        for (const auto& folder : view_->folders) before.emplace(folder->path, &folder);

    auto next = std::make_shared<CodeMapView>();
    next->symbols = haveCtags;
    next->problem = view_ ? view_->problem : "";
    std::vector<Listing> listings = walk(root_);
    // Each file to read, where it sits in its folder made again.
    std::vector<std::pair<MappedFile*, std::string>> toRead;
    bool anyChange = !view_ || listings.size() != view_->folders.size();
    for (auto& listing : listings) {
        next->files += listing.files.size();
        auto found = before.find(listing.path);
        const MappedFolder* old = found == before.end() ? nullptr : found->second->get();
        auto unread = [&](const MappedFolder& folder) {
            if (!haveCtags) return false;
            for (const auto& file : folder.files)
                if (file.readable && !file.symbolsRead) return true;
            return false;
        };
        bool touched = false;
        if (old && !written.empty())
            for (const auto& file : old->files)
                if (written.contains(filePath(old->path, file.name))) touched = true;
        if (old && !touched && sameFiles(listing, *old) && !unread(*old)) {
            next->folders.push_back(*found->second);
            continue;
        }
        anyChange = true;
        auto folder = std::make_shared<MappedFolder>();
        folder->path = listing.path;
        folder->folders = listing.folders;
        folder->files.reserve(listing.files.size());
        std::size_t at = 0;  // both lists are by name: one pass matches them
        for (const auto& entry : listing.files) {
            MappedFile file{entry.name, entry.size, entry.stamp, false, false, nullptr};
            while (old && at < old->files.size() && old->files[at].name < entry.name) ++at;
            const std::string path = filePath(listing.path, entry.name);
            const MappedFile* kept = old && at < old->files.size() && old->files[at].name == entry.name
                                         ? &old->files[at]
                                         : nullptr;
            const bool readable = entry.isPlainFile && static_cast<std::uint64_t>(entry.size) <= limits().codeMapFileMax && ctagsCanName(path);
            file.readable = readable;
            if (kept && kept->size == entry.size && kept->stamp == entry.stamp && !written.contains(path) &&
                (kept->symbolsRead || !readable || !haveCtags)) {
                file.symbolsRead = kept->symbolsRead;
                file.symbols = kept->symbols;
            } else if (readable && haveCtags) {
                toRead.emplace_back(nullptr, path);
            }
            folder->files.push_back(std::move(file));
        }
        // Pointers into the folder's files, now that it no longer grows.
        std::size_t index = folder->files.size();
        for (auto it = toRead.rbegin(); it != toRead.rend() && !it->first; ++it) {
            while (index > 0 && filePath(listing.path, folder->files[index - 1].name) != it->second) --index;
            it->first = &folder->files[--index];
        }
        next->folders.push_back(folder);
    }
    if (!anyChange) return {view_, 0};
    std::size_t reindexed = toRead.size();
    if (!toRead.empty()) {
        std::vector<std::string> paths;
        paths.reserve(toRead.size());
        for (const auto& [file, path] : toRead) paths.push_back(path);
        TagRun run = readSymbols(root_, paths);
        if (run.failure) next->problem = "ctags: " + *run.failure;
        for (auto& [file, path] : toRead) {
            file->symbolsRead = !run.missing;
            auto found = run.symbols.find(path);
            if (found != run.symbols.end()) file->symbols = std::make_shared<const FileSymbols>(std::move(found->second));
        }
    }
    view_ = next;
    return {view_, reindexed};
}

namespace {
std::mutex rootsLock;
std::list<std::shared_ptr<CodeMap>> roots;  // the latest used first
std::list<std::string> rootNames;
}  // namespace

std::shared_ptr<CodeMap> codeMapOf(const std::string& root) {
    std::lock_guard held(rootsLock);
    auto name = rootNames.begin();
    for (auto map = roots.begin(); map != roots.end(); ++map, ++name) {
        if (*name != root) continue;
        roots.splice(roots.begin(), roots, map);
        rootNames.splice(rootNames.begin(), rootNames, name);
        return roots.front();
    }
    roots.push_front(std::make_shared<CodeMap>(root));
    rootNames.push_front(root);
    if (roots.size() > limits().codeMapRootsKept) {
        roots.pop_back();
        rootNames.pop_back();
    }
    return roots.front();
}

void noteCodeMapWrite(const std::string& root, const std::string& path) {
    std::shared_ptr<CodeMap> map;
    {
        std::lock_guard held(rootsLock);
        auto name = rootNames.begin();
        for (auto it = roots.begin(); it != roots.end(); ++it, ++name)
            if (*name == root) map = *it;
    }
    if (map) map->noteWritten(path);
}
