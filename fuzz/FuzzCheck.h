#pragma once

#include <cstdlib>

// An invariant of the code under fuzzing: a violation ends the run as a crash, which libFuzzer keeps
// as an input to replay.
inline void fuzzRequire(bool holds) {
    if (!holds) std::abort();
}
