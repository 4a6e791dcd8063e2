/*
 * Builds a project tree of an exact size on disk, then adds entries that are counted apart.
 * makeProject works out how many files each folder needs, creates folders before their contents,
 * and compares the total with what was asked. One serial number runs through all the fillFolder
 * calls, so file sizes depend only on creation order and repeat from run to run.
 */
#include "tree_maker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void makeFolder(const std::string& path) {
    // An existing path is accepted, so a second run can reuse the same root.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("mkdir " + path + ": " + std::strerror(errno));
}

// Files of varied small sizes, so the sizes in the reply vary too.
void makeFile(const std::string& path, std::size_t size) {
    // The filler caps `size` at 4096, since write takes its bytes straight from it; callers stay
    // below 700.
    static const std::string filler(4096, 'x');
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    if (size > 0 && write(fd, filler.data(), size) != static_cast<ssize_t>(size))
        throw std::runtime_error("write " + path + ": " + std::strerror(errno));
    close(fd);
}

std::string numbered(const char* stem, std::size_t number, const char* suffix = "") {
    char text[64];
    std::snprintf(text, sizeof text, "%s%03zu%s", stem, number, suffix);
    return text;
}

// A folder of `count` files; returns how many it made.
std::size_t fillFolder(const std::string& folder, std::size_t count, std::size_t& serial) {
    // 37 and 700 share no factor, so 700 files in a row get 700 different sizes: 0, 37, 74 and so
    // on, with serial 19 giving 3.
    for (std::size_t i = 0; i < count; ++i, ++serial)
        makeFile(folder + "/" + numbered("file_", i, ".js"), (serial * 37) % 700);
    return count;
}

}  // namespace

std::size_t makeProject(const std::string& root, std::size_t kept) {
    makeFolder(root);
    // 20 top folders of 10 folders of 10 folders: 2,220 folders; files fill the rest.
    constexpr std::size_t tops = 20, middles = 10, leaves = 10;
    constexpr std::size_t folders = tops + tops * middles + tops * middles * leaves;
    // The folders alone take 2,220 entries and each of the 2,000 leaves needs at least one file,
    // so the smallest `kept` is 4,220.
    if (kept < folders + tops * middles * leaves) throw std::runtime_error("too few entries for the layout");
    std::size_t files = kept - folders;
    const std::size_t perLeaf = files / (tops * middles * leaves);
    // For 100,000 entries there are 97,780 files: 48 per leaf and 1,780 left. The 200 middle
    // folders then take up to 9 each: 197 get 9, the next gets 7 and the last two none.
    std::size_t left = files - perLeaf * tops * middles * leaves;
    std::size_t serial = 0, made = 0, skipped = 0;
    for (std::size_t t = 0; t < tops; ++t) {
        std::string top = root + "/" + numbered("pkg", t);
        makeFolder(top);
        makeFile(top + "/.env", 20);
        ++skipped;
        for (std::size_t m = 0; m < middles; ++m) {
            std::string middle = top + "/" + numbered("mod", m);
            makeFolder(middle);
            for (std::size_t l = 0; l < leaves; ++l) {
                std::string leaf = middle + "/" + numbered("part", l);
                makeFolder(leaf);
                made += fillFolder(leaf, perLeaf, serial);
            }
            // What does not divide evenly goes to the middle folders.
            std::size_t here = std::min(left, (files - perLeaf * tops * middles * leaves) / (tops * middles) + 1);
            made += fillFolder(middle, here, serial);
            left -= here;
        }
    }
    // The root itself is not counted.
    made += folders;
    if (made != kept) throw std::runtime_error("made " + std::to_string(made) + " entries");

    // What the walk must skip: dependencies, version control, and one nested node_modules.
    auto skippedTree = [&](const std::string& base, std::size_t groups, std::size_t each) {
        makeFolder(base);
        ++skipped;
        for (std::size_t g = 0; g < groups; ++g) {
            std::string group = base + "/" + numbered("g", g);
            makeFolder(group);
            // Counts the group folder as well as its files, so 100 groups of 100 add 10,100, plus
            // one for the base.
            skipped += 1 + fillFolder(group, each, serial);
        }
    };
    skippedTree(root + "/node_modules", 100, 100);
    skippedTree(root + "/.git", 256, 20);
    // Must follow the main loop, which creates pkg000; mkdir does not make missing parents.
    skippedTree(root + "/pkg000/node_modules", 10, 100);
    return skipped;
}
