// The code map's text for a prompt from a kept map as large as the tree benchmark's
// project (2,220 folders, 96,000 files, two symbols each): the ordering by distance
// to the open file and the cut to a 3,000-token budget, without the walk.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "fs/code_map_text.hpp"

namespace {

CodeMapView largeMap() {
    CodeMapView map;
    map.symbols = true;
    auto folder = [&](std::string path, std::size_t files, std::size_t folders) {
        auto made = std::make_shared<MappedFolder>();
        made->path = std::move(path);
        made->folders = folders;
        for (std::size_t f = 0; f < files; ++f) {
            MappedFile file;
            file.name = "file_" + std::to_string(f) + ".js";
            file.readable = file.symbolsRead = true;
            file.symbols = std::make_shared<const FileSymbols>(
                FileSymbols{"function f" + std::to_string(map.files), "class C" + std::to_string(map.files)});
            made->files.push_back(std::move(file));
            ++map.files;
        }
        map.folders.push_back(std::move(made));
    };
    folder("", 0, 20);
    for (int t = 0; t < 20; ++t) {
        const std::string top = "pkg" + std::to_string(t);
        folder(top, 0, 10);
        for (int m = 0; m < 10; ++m) {
            const std::string middle = top + "/mod" + std::to_string(m);
            folder(middle, 0, 10);
            for (int l = 0; l < 10; ++l) folder(middle + "/part" + std::to_string(l), 48, 0);
        }
    }
    std::sort(map.folders.begin(), map.folders.end(), [](const auto& a, const auto& b) { return a->path < b->path; });
    return map;
}

void codeMapTextForPrompt(benchmark::State& state) {
    const CodeMapView map = largeMap();
    MapAsk ask;
    ask.budget = 3000 * 3;
    ask.near = {"pkg3/mod2/part1/file_1.js", "pkg12/mod0"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        MapText text = writeCodeMap(map, ask);
        bytes = text.text.size();
        benchmark::DoNotOptimize(text.text.data());
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(codeMapTextForPrompt)->Unit(benchmark::kMillisecond);

}  // namespace
