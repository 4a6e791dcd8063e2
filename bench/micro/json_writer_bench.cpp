// The JSON writer on a tree as large as the tree benchmark's project.
#include <benchmark/benchmark.h>

#include "fs/file_node.hpp"

namespace {

// Builds the tree in memory, with no disk access: 2,220 folders and 48 files in each of 2,000
// leaves make 98,220 nodes.
std::vector<FileNode> largeTree() {
    std::vector<FileNode> tops;
    int serial = 0;
    for (int t = 0; t < 20; ++t) {
        FileNode top{"pkg" + std::to_string(t), "pkg" + std::to_string(t), true, 4096, {}};
        for (int m = 0; m < 10; ++m) {
            FileNode middle{"mod" + std::to_string(m), top.path + "/mod" + std::to_string(m), true, 4096, {}};
            for (int l = 0; l < 10; ++l) {
                FileNode leaf{"part" + std::to_string(l), middle.path + "/part" + std::to_string(l), true, 4096, {}};
                for (int f = 0; f < 48; ++f, ++serial) {
                    std::string name = "file_" + std::to_string(f) + ".js";
                    leaf.children.push_back({name, leaf.path + "/" + name, false, (serial * 37) % 700, {}});
                }
                // A node is moved into its parent only once its children are complete, since its
                // path is still read while they are built.
                middle.children.push_back(std::move(leaf));
            }
            top.children.push_back(std::move(middle));
        }
        tops.push_back(std::move(top));
    }
    return tops;
}

// The tree is built before the loop, so only writing is timed, including the growth of a fresh
// string in each pass.
void jsonWriterLargeTree(benchmark::State& state) {
    const auto tree = largeTree();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        JsonWriter writer(out);
        writeFileNodes(writer, tree);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Every pass writes the same tree, so the last size stands for all of them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(jsonWriterLargeTree)->Unit(benchmark::kMillisecond);

// Names that need escapes or replacement take the slow path of the string writer.
void jsonStringEscapes(benchmark::State& state) {
    // The spaces after \xA8 and \xFF matter: a hex escape swallows all hex digits that follow, and
    // "c" and "b" are such digits.
    const std::string text = "src/<widget> & \"quoted\"\\ \xE2\x80\xA8 caf\xC3\xA9 \xFF bad\n";
    for (auto _ : state) {
        std::string out;
        appendJsonString(out, text);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(jsonStringEscapes);

}  // namespace
