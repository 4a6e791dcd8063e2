#include "fs/code_map_text.hpp"
#include "http/limits.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace {

// Room kept for the closing line that counts what was left out.
constexpr std::size_t closingRoom = 80;

std::vector<std::string_view> parts(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0; from < path.size();) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > from) out.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return out;
}

// Steps up from one folder and down to the other.
std::size_t steps(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    return (a.size() - common) + (b.size() - common);
}

bool isFolder(const CodeMapView& map, std::string_view path) {
    auto at = std::lower_bound(map.folders.begin(), map.folders.end(), path,
                               [](const auto& folder, std::string_view p) { return folder->path < p; });
    return at != map.folders.end() && (*at)->path == path;
}

// A name as one line of the map: a control character (a line break in a file's
// name) is written as an escape, so a name never reads as another line.
std::string shown(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string fileLine(const MappedFile& file) {
    std::string line = "  " + shown(file.name);
    if (file.symbols && !file.symbols->empty()) {
        line += ": ";
        bool first = true;
        for (const auto& symbol : *file.symbols) {
            if (line.size() + symbol.size() + 2 > limits().codeMapLineMax) {
                line += ", …";
                break;
            }
            if (!first) line += ", ";
            line += symbol;
            first = false;
        }
    }
    line += '\n';
    return line;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

}  // namespace

MapText writeCodeMap(const CodeMapView& map, const MapAsk& ask) {
    MapText out;
    std::string& text = out.text;
    const std::size_t folderCount = map.folders.size();
    text = "Project map: " + plural(map.files, "file", "files") + " in " + plural(folderCount, "folder", "folders") +
           ". ";
    if (map.symbols)
        text += "After each file, the top-level definitions ctags found in it. ";
    else
        text += "No symbols: ctags is not installed on this machine (not on its PATH), so only folders and files are "
                "listed. ";
    if (!map.problem.empty()) text += "Some files have no symbols (" + map.problem + "). ";
    text += "Folders nearest to the open file and to the mentioned paths first.\n";
    if (text.size() + closingRoom > ask.budget) {
        out.text.clear();
        return out;
    }

    // The shape at a glance: the top folders with how many files each holds.
    std::map<std::string_view, std::size_t> tops;
    for (const auto& folder : map.folders) {
        if (folder->path.empty()) continue;
        tops[std::string_view(folder->path).substr(0, folder->path.find('/'))] += folder->files.size();
    }
    if (!tops.empty()) {
        std::string line = "Top folders:";
        std::size_t listed = 0;
        for (const auto& [name, files] : tops) {
            if (listed++ == limits().codeMapTopFoldersMax || line.size() > ask.budget / 8) {
                line += " …";
                break;
            }
            line += (listed > 1 ? ", " : " ") + shown(name) + "/ (" + plural(files, "file", "files") + ")";
        }
        line += '\n';
        if (text.size() + line.size() + closingRoom <= ask.budget) text += line;
    }

    // Folders by their distance to the nearest anchor (the anchor's own folder is 0),
    // or by depth when there is none; then by path.
    std::vector<std::vector<std::string_view>> anchors;
    for (const auto& path : ask.near) {
        if (anchors.size() == limits().codeMapNearMax) break;
        std::string_view clean = path;
        while (clean.starts_with("./")) clean.remove_prefix(2);
        while (clean.ends_with('/')) clean.remove_suffix(1);
        auto pieces = parts(clean);
        if (!isFolder(map, clean) && !pieces.empty()) pieces.pop_back();
        anchors.push_back(std::move(pieces));
    }
    std::vector<std::pair<std::size_t, std::size_t>> order;  // distance, index
    order.reserve(folderCount);
    for (std::size_t i = 0; i < folderCount; ++i) {
        auto pieces = parts(map.folders[i]->path);
        std::size_t distance = anchors.empty() ? pieces.size() : SIZE_MAX;
        for (const auto& anchor : anchors) distance = std::min(distance, steps(anchor, pieces));
        order.emplace_back(distance, i);
    }
    // Folders are already by path, so a stable sort by distance keeps that order within one.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::size_t filesLeft = map.files;
    std::size_t foldersLeft = folderCount;
    bool full = false;
    for (const auto& [distance, index] : order) {
        const MappedFolder& folder = *map.folders[index];
        std::string head = (folder.path.empty() ? std::string(".") : shown(folder.path)) + "/\n";
        if (text.size() + head.size() + closingRoom > ask.budget) break;
        text += head;
        --foldersLeft;
        ++out.foldersShown;
        for (const auto& file : folder.files) {
            std::string line = fileLine(file);
            if (text.size() + line.size() + closingRoom > ask.budget) {
                full = true;
                break;
            }
            text += line;
            --filesLeft;
            ++out.filesShown;
        }
        if (full) break;
    }
    out.complete = filesLeft == 0 && foldersLeft == 0;
    if (!out.complete) {
        text += '(';
        text += plural(filesLeft, "more file", "more files");
        if (foldersLeft > 0) {
            text += " and ";
            text += plural(foldersLeft, "more folder", "more folders");
        }
        text += " not shown)\n";
    }
    return out;
}
