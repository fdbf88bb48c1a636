// The fuzz targets that the replay driver holds: each target's LLVMFuzzerTestOneInput (and its
// LLVMFuzzerInitialize and __lsan_default_suppressions, where it has them) under names of its own,
// listed by CMakeLists.txt in a generated table.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZvFuzzTarget {
    const char *name; // "fuzz_<name>", the name of its file, corpus folder and CTest test
    int (*testOneInput)(const uint8_t *data, size_t size);
    int (*initialize)(int *argc, char ***argv); // nullptr when the target has none
    const char *(*leakSuppressions)();          // likewise
};

extern const ZvFuzzTarget kZvFuzzTargets[];
extern const size_t kZvFuzzTargetCount;
