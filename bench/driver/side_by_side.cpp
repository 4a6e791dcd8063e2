/*
 * Runs the probes in rotating order and reduces each one's times to a median and a minimum.
 * Samples and results share the index of their probe, so rotation never mixes them up. An
 * exception from a probe ends the whole comparison without results.
 */
#include "side_by_side.hpp"

#include <algorithm>
#include <chrono>

// Sorts its own copy. An even count averages the middle pair: {10, 1, 3, 2} gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<ProbeResult> timeSideBySide(std::vector<Probe>& probes, std::size_t rounds) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> samples(probes.size());
    std::vector<ProbeResult> results(probes.size());
    // One untimed run each: caches warm, connections open.
    for (auto& probe : probes) probe.run();
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t step = 0; step < probes.size(); ++step) {
            // With three probes, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            std::size_t which = (round + step) % probes.size();
            auto start = Clock::now();
            results[which].bytes = probes[which].run();
            samples[which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        results[i].name = probes[i].name;
        results[i].medianMs = median(samples[i]);
        results[i].minMs = samples[i].empty() ? 0 : *std::min_element(samples[i].begin(), samples[i].end());
        results[i].runs = samples[i].size();
    }
    return results;
}
