#pragma once
// Times several probes interleaved: every round runs each probe once, in an order
// that rotates from round to round, so background load on the machine falls on
// all of them alike.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct Probe {
    std::string name;
    std::function<std::size_t()> run;  // one timed unit of work; returns bytes moved
};

struct ProbeResult {
    std::string name;
    double medianMs = 0;
    double minMs = 0;
    std::size_t runs = 0;
    std::size_t bytes = 0;  // of the last run
};

std::vector<ProbeResult> timeSideBySide(std::vector<Probe>& probes, std::size_t rounds);

double median(std::vector<double> values);
