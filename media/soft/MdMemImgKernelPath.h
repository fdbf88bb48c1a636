// The kernel paths of the software renderer's blits and shapes. Every path writes the same bytes;
// they differ only in speed. The renderer starts on the best path that the build and the processor
// offer; tests and benchmarks may choose another (games never do).
#pragma once

// In order of preference: a later path may use the kernels of an earlier one where it has no form of
// its own. A path chosen from the processor's features at run time (e.g. AVX2) joins at the end.
enum class MemImgKernelPath : int {
    kScalar = 0, // one pixel at a time in portable C++: every build has it
    kSse2 = 1,   // four 32-bit pixels at a time with SSE2 where a kernel has that form
    kAvx2 = 2,   // eight at a time with AVX2 (the add and subtract kernels), where the processor has it
};
constexpr int kMemImgKernelPathCount = 3;

// Whether this build has the path and this processor can run it.
bool MemImgKernelPathAvailable(MemImgKernelPath path);
// The last available path.
MemImgKernelPath MemImgBestKernelPath();
MemImgKernelPath MemImgGetKernelPath();
// Returns 0, or -1 (keeping the current path) for a path that is not available.
int MemImgSetKernelPath(MemImgKernelPath path);
// "Scalar", "Sse2", "Avx2"; "Unknown" for a value outside the enumeration.
const char *MemImgKernelPathName(MemImgKernelPath path);
