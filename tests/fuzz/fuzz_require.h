#pragma once
// A property every fuzz input must keep: a broken one stops the run with
// the reason, so libFuzzer saves the input that broke it.

#include <cstdio>
#include <cstdlib>

inline void fuzzRequire(bool holds, const char *target, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "%s fuzz: %s\n", target, what);
        std::abort();
    }
}
