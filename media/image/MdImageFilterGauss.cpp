// The Gaussian blur: the normalised weight table and the separable blur in 16.16 fixed point.
//
// One pass gives each pixel w[0] and pairs the pixels at distances 2j - 1 and 2j on either side
// under one weight w[j] / 2: out = (p0 x W0 + ((W1 x S1 + ... + W(n-1) x S(n-1)) >> 1)) >> 16, Sj
// the sum of those four pixels, Wj = trunc(wj x 65536). Each pass is written once per kernel size
// over rows padded with their edge pixels, so the inner loop has no edge tests.
#pragma GCC optimize("O3")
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

// One output byte from the centre byte c (pointer) and the bytes at the tap offsets, step bytes
// apart per pixel distance.
template <int N> inline uint8_t Tap(const uint8_t *c, ptrdiff_t step, const int32_t *w) {
    int32_t sum = 0;
#pragma GCC unroll 16
    for (int j = 1; j < N; ++j) {
        const ptrdiff_t near = (2 * j - 1) * step, far = 2 * j * step;
        sum += w[j] * (c[-near] + c[-far] + c[near] + c[far]);
    }
    return uint8_t((c[0] * w[0] + (sum >> 1)) >> 16);
}

template <int N> void BlurHorizontal(const BASEIMAGE *src, BASEIMAGE *dst, uint8_t *line, const int32_t *w) {
    constexpr int reach = 2 * N - 2;
    const int width = dst->width;
    const size_t rowBytes = size_t(width) * 4;
    uint8_t *middle = line + reach * 4;
    for (int y = 0; y < dst->height; ++y) {
        const uint8_t *s = Row(src, y);
        std::memcpy(middle, s, rowBytes);
        for (int k = 0; k < reach; ++k) {
            std::memcpy(line + k * 4, s, 4);
            std::memcpy(middle + rowBytes + k * 4, s + rowBytes - 4, 4);
        }
        uint8_t *d = Row(dst, y);
        for (size_t i = 0; i < rowBytes; ++i) d[i] = Tap<N>(middle + i, 4, w);
    }
}

template <int N> void BlurVertical(const BASEIMAGE *src, BASEIMAGE *dst, const int32_t *w) {
    constexpr int reach = 2 * N - 2;
    const int height = dst->height;
    const size_t rowBytes = size_t(dst->width) * 4;
    for (int y = 0; y < height; ++y) {
        // The rows at each distance, edge rows standing in beyond the image.
        const uint8_t *rows[2 * reach + 1];
        for (int k = -reach; k <= reach; ++k) {
            const int r = y + k < 0 ? 0 : y + k >= height ? height - 1 : y + k;
            rows[k + reach] = Row(src, r);
        }
        const uint8_t *const *c = rows + reach;
        uint8_t *d = Row(dst, y);
        for (size_t i = 0; i < rowBytes; ++i) {
            int32_t sum = 0;
#pragma GCC unroll 16
            for (int j = 1; j < N; ++j)
                sum += w[j] * (c[-(2 * j - 1)][i] + c[-2 * j][i] + c[2 * j - 1][i] + c[2 * j][i]);
            d[i] = uint8_t((c[0][i] * w[0] + (sum >> 1)) >> 16);
        }
    }
}

template <int N> void Blur(const BASEIMAGE *src, BASEIMAGE *tmp, BASEIMAGE *dst, uint8_t *line, const int32_t *w) {
    BlurHorizontal<N>(src, tmp, line, w);
    BlurVertical<N>(tmp, dst, w);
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
    const size_t lineBytes = (size_t(width) + 2 * (2 * GAUSS_MAX_WEIGHTS - 2)) * 4;
    uint8_t *line = static_cast<uint8_t *>(AllocLibMemory(lineBytes, BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!line) {
        FreeBaseImagePixels(&tmp);
        return -1;
    }
    if (n == 4) Blur<4>(src, &tmp, dst, line, w);
    else if (n == 8) Blur<8>(src, &tmp, dst, line, w);
    else Blur<16>(src, &tmp, dst, line, w);
    FreeLibMemory(line);
    FreeBaseImagePixels(&tmp);
    return 0;
}
