#pragma once
#include <cstdio>
#include <cstdlib>

// Says which rule broke before the fuzzer saves the input.
#define check(holds)                                                           \
    do {                                                                       \
        if (!(holds)) {                                                        \
            std::fprintf(stderr, "broken: %s (line %d)\n", #holds, __LINE__); \
            std::abort();                                                      \
        }                                                                      \
    } while (0)
