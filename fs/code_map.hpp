#pragma once
// The map of a project's code: its folders and files, and the symbols each file
// defines. Kept per root and brought up to date on each use: the folders are
// walked as the tree walks them (links never followed, node_modules, .git and
// names starting with "." left out), and only files whose size or stamp moved
// since, or that the agent itself wrote, are given to ctags again.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fs/ctags_symbols.hpp"

struct MappedFile {
    std::string name;
    std::int64_t size = 0;
    std::int64_t stamp = 0;
    bool readable = false;     // a plain file ctags can be given (not too large, a name it can take)
    bool symbolsRead = false;  // given to ctags
    std::shared_ptr<const FileSymbols> symbols;  // shared by the maps a refresh keeps it in
};

struct MappedFolder {
    std::string path;  // relative to the root, "/" separators; "" for the root
    std::vector<MappedFile> files;  // by name in byte order
    std::size_t folders = 0;        // folders directly inside
};

struct CodeMapView {
    // By path in byte order; a folder nothing changed in is shared with the map before.
    std::vector<std::shared_ptr<const MappedFolder>> folders;
    bool symbols = false;               // ctags was found
    std::string problem;                // why some files have no symbols; empty when none
    std::size_t files = 0;
};

struct CodeMapRefresh {
    std::shared_ptr<const CodeMapView> map;
    std::size_t reindexed = 0;  // files given to ctags by this refresh
};

class CodeMap {
public:
    explicit CodeMap(std::string root) : root_(std::move(root)) {}

    // Walks the root, re-reads what changed and hands back the map as it now stands.
    CodeMapRefresh refresh();

    // A file the agent wrote: read again at the next refresh, whatever its stamp says.
    void noteWritten(const std::string& path);

private:
    std::string root_;
    std::mutex refreshing_;  // one refresh at a time; the others wait for its result
    std::shared_ptr<const CodeMapView> view_;
    std::mutex writtenLock_;
    std::unordered_set<std::string> written_;
};

// The map of a root, made on first use; a few roots are kept.
std::shared_ptr<CodeMap> codeMapOf(const std::string& root);

// Tells the map of root (if there is one) that the agent wrote path (relative to root).
void noteCodeMapWrite(const std::string& root, const std::string& path);
