#pragma once
// Whether requests pass the host, sender and token checks, the head deadline and the
// connection registry. Only the benchmarks' separate build of the agent (bench/) leaves
// them out, to measure what they cost; no setting or option of the agent turns them off.
#ifdef VANTREL_BENCH_UNCHECKED
constexpr bool requestChecks = false;
#else
constexpr bool requestChecks = true;
#endif
