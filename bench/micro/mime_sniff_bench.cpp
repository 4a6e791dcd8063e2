// Content-type sniffing of read replies: it runs on the first 512 bytes of every file read.
#include <benchmark/benchmark.h>

#include <string>

#include "http/mime_sniff.hpp"

namespace {

const std::string htmlPage = "  \n<!DOCTYPE html><html><head><title>x</title></head><body>" + std::string(600, 'a');
const std::string plainText = "const answer = 42;\n" + std::string(600, 'b');
const std::string pngImage = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, '\0');
const std::string binaryData = std::string(600, '\x01');

void sniff(benchmark::State& state, const std::string& data) {
    for (auto _ : state) benchmark::DoNotOptimize(sniffContentType(data));
}

BENCHMARK_CAPTURE(sniff, html, htmlPage);
BENCHMARK_CAPTURE(sniff, plain_text, plainText);
BENCHMARK_CAPTURE(sniff, png, pngImage);
BENCHMARK_CAPTURE(sniff, binary, binaryData);

}  // namespace
