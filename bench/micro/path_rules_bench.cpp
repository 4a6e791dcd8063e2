// Path cleaning and joining: every file endpoint resolves its path with them,
// and the tree joins one path per entry.
#include <benchmark/benchmark.h>

#include "platform/path_rules.hpp"

namespace {

void cleanPosix(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(cleanPath("/home/dev/project/./src//lib/../components/button/index.tsx"));
}
BENCHMARK(cleanPosix);

void cleanWindows(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            cleanPath("C:\\work\\demo/./src\\\\lib\\..\\components/button\\index.tsx", PathStyle::Windows));
}
BENCHMARK(cleanWindows);

void joinTreeEntry(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(joinPath("pkg007/mod3/part5", "file_042.js"));
}
BENCHMARK(joinTreeEntry);

}  // namespace
