// The choice of the software renderer's kernel path. The blits and shapes read it once per call.
#include "MdMemImgKernelPath.h"

#include "MdCpuFeatures.h"
#include "MdMemImgPixel.h"

namespace {

// Zero before the dynamic initialisation below: a draw made that early takes the scalar path.
MemImgKernelPath g_path = MemImgBestKernelPath();

} // namespace

bool MemImgKernelPathAvailable(MemImgKernelPath path) {
    switch (path) {
    case MemImgKernelPath::kScalar: return true;
    case MemImgKernelPath::kSse2:
#if defined(__SSE2__)
        return true; // a build compiled for SSE2 runs only on processors that have it
#else
        return false;
#endif
    case MemImgKernelPath::kAvx2:
#if MEMIMG_HAVE_AVX2
        return MdCpuHasAvx2();
#else
        return false;
#endif
    }
    return false;
}

MemImgKernelPath MemImgBestKernelPath() {
    for (int i = kMemImgKernelPathCount - 1; i > 0; --i)
        if (MemImgKernelPathAvailable(MemImgKernelPath(i))) return MemImgKernelPath(i);
    return MemImgKernelPath::kScalar;
}

MemImgKernelPath MemImgGetKernelPath() { return g_path; }

int MemImgSetKernelPath(MemImgKernelPath path) {
    if (!MemImgKernelPathAvailable(path)) return -1;
    g_path = path;
    return 0;
}

const char *MemImgKernelPathName(MemImgKernelPath path) {
    switch (path) {
    case MemImgKernelPath::kScalar: return "Scalar";
    case MemImgKernelPath::kSse2: return "Sse2";
    case MemImgKernelPath::kAvx2: return "Avx2";
    }
    return "Unknown";
}
