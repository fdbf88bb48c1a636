// The Gaussian blur: the normalised weight table and the separable blur in 16.16 fixed point.
//
// One pass gives each pixel w[0] and pairs the pixels at distances 2j - 1 and 2j on either side
// under one weight w[j] / 2: out = (p0 x W0 + ((W1 x S1 + ... + W(n-1) x S(n-1)) >> 1)) >> 16, Sj
// the sum of those four pixels, Wj = trunc(wj x 65536). Each pass is written once per kernel size
// over rows padded with their edge pixels, so the inner loop has no edge tests.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif
#include "MdImageFilterInternal.h"

#include "MdBaseImage.h"
#include "MdMemory.h"

#include <cmath>
#include <cstring>

using namespace imagefilter;

int GaussKernelSize(int pixelWidth) { return pixelWidth <= 8 ? 8 : pixelWidth <= 16 ? 16 : 32; }

void BuildGaussWeights(float strength, int kernelSize, float weights[GAUSS_MAX_WEIGHTS]) {
    const int n = GaussKernelSize(kernelSize) / 2;
    const float s = strength >= 1.0e-10f ? strength : 1.0e-10f;
    float total = 0.0f;
    for (int j = 0; j < GAUSS_MAX_WEIGHTS; ++j) {
        weights[j] = j < n ? std::exp(float(j * j) * -0.5f / s) : 0.0f;
        total += j == 0 ? weights[j] : 2.0f * weights[j];
    }
    for (int j = 0; j < n; ++j) weights[j] /= total;
}

namespace {

// The two sums of one row of output bytes: each tap pair's four bytes under its weight, then the
// centre byte. a..d are the byte rows at the pair's four distances, c the centre row.
inline void AddTapPair(int32_t *__restrict sum, const uint8_t *a, const uint8_t *b, const uint8_t *c,
                       const uint8_t *d, int32_t weight, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) sum[i] += weight * (a[i] + b[i] + c[i] + d[i]);
}

inline void FinishRow(uint8_t *__restrict out, const int32_t *__restrict sum, const uint8_t *centre, int32_t w0,
                      size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t((centre[i] * w0 + (sum[i] >> 1)) >> 16);
}

// Horizontal pass: each row copied between edge pixels repeated out to the reach, so every tap reads
// inside the line.
template <int N>
void BlurHorizontal(const BASEIMAGE *src, BASEIMAGE *dst, uint8_t *line, int32_t *sum, const int32_t *w) {
    constexpr int reach = 2 * N - 2;
    const size_t rowBytes = size_t(dst->width) * 4;
    uint8_t *middle = line + reach * 4;
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        std::memcpy(middle, s, rowBytes);
        for (int k = 0; k < reach; ++k) {
            std::memcpy(line + k * 4, s, 4);
            std::memcpy(middle + rowBytes + k * 4, s + rowBytes - 4, 4);
        }
        std::memset(sum, 0, rowBytes * sizeof *sum);
        for (int j = 1; j < N; ++j) {
            if (w[j] == 0) continue; // adds nothing (small strengths leave the far weights 0)
            const ptrdiff_t near = (2 * j - 1) * 4, far = 2 * j * 4;
            AddTapPair(sum, middle - near, middle - far, middle + near, middle + far, w[j], rowBytes);
        }
        FinishRow(Row(dst, y), sum, middle, w[0], rowBytes);
    }
}

// Vertical pass: the edge rows stand in for rows beyond the image.
template <int N> void BlurVertical(const BASEIMAGE *src, BASEIMAGE *dst, int32_t *sum, const int32_t *w) {
    const int height = dst->height;
    const size_t rowBytes = size_t(dst->width) * 4;
    auto rowAt = [&](int y) { return Row(src, y < 0 ? 0 : y >= height ? height - 1 : y); };
    for (int y = 0; y < height; ++y) {
        std::memset(sum, 0, rowBytes * sizeof *sum);
        for (int j = 1; j < N; ++j)
            if (w[j] != 0)
                AddTapPair(sum, rowAt(y - (2 * j - 1)), rowAt(y - 2 * j), rowAt(y + 2 * j - 1), rowAt(y + 2 * j),
                           w[j], rowBytes);
        FinishRow(Row(dst, y), sum, Row(src, y), w[0], rowBytes);
    }
}

template <int N>
void Blur(const BASEIMAGE *src, BASEIMAGE *tmp, BASEIMAGE *dst, uint8_t *line, int32_t *sum, const int32_t *w) {
    BlurHorizontal<N>(src, tmp, line, sum, w);
    BlurVertical<N>(tmp, dst, sum, w);
}

} // namespace

int FilterImageGauss(const BASEIMAGE *src, BASEIMAGE *dst, int kernelSize, const float weights[GAUSS_MAX_WEIGHTS]) {
    const int n = GaussKernelSize(kernelSize) / 2;
    const int width = dst->width, height = dst->height;
    if (width <= 0 || height <= 0) return 0;
    int32_t w[GAUSS_MAX_WEIGHTS];
    for (int j = 0; j < GAUSS_MAX_WEIGHTS; ++j) w[j] = j < n ? int32_t(double(weights[j]) * 65536.0) : 0;
    BASEIMAGE tmp = {};
    if (AllocBaseImageARGB32(width, height, &tmp) != 0) return -1;
    // The padded line of the horizontal pass, and one row of sums.
    const size_t lineBytes = (size_t(width) + 2 * (2 * GAUSS_MAX_WEIGHTS - 2)) * 4;
    const size_t sumBytes = size_t(width) * 4 * sizeof(int32_t);
    uint8_t *work = static_cast<uint8_t *>(AllocLibMemory(lineBytes + sumBytes, BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!work) {
        FreeBaseImagePixels(&tmp);
        return -1;
    }
    int32_t *sum = reinterpret_cast<int32_t *>(work);
    uint8_t *line = work + sumBytes;
    if (n == 4) Blur<4>(src, &tmp, dst, line, sum, w);
    else if (n == 8) Blur<8>(src, &tmp, dst, line, sum, w);
    else Blur<16>(src, &tmp, dst, line, sum, w);
    FreeLibMemory(work);
    FreeBaseImagePixels(&tmp);
    return 0;
}
