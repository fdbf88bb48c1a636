// A C++ evaluation of the ambient occlusion's three passes (filter code 19) on known pixels, for
// the checks of the GPU filter: the occlusion count of each pixel from its depth, normal and noise
// vector, the 5 x 5 mean of the counts' terms, and the mix of the scene colour towards the
// occlusion colour by that mean raised to the power. Each pass's output is stored as 8 bits, as
// in the 8-bit graphs the filter draws into.
//
// A GPU computes in floats: a sample that lies within a hair of the minimum or maximum distance,
// or whose depth read falls on the edge between two texels, may count either way. The evaluation
// counts such samples apart, so each pixel has a lowest and a highest count; the result of every
// pixel at its lowest and at its highest count bounds what the GPU may give.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ssaotest {

struct Scene {
    int w = 0, h = 0;              // the normal graph's size, also its texture's and the depth's
    std::vector<float> depth;      // the depth buffer, w x h
    std::vector<uint32_t> normals; // 0xAARRGGBB, n x 0.5 + 0.5
    std::vector<uint32_t> colour;  // the colour graph, 0xAARRGGBB
    double nearZ = 1, farZ = 10;
    double projection[4][4] = {};  // row-major: clip = (x, y, z, 1) x projection
    double inverse[4][4] = {};     // its inverse
    const float (*kernel)[4] = nullptr; // 64 entries
    const float (*noise)[3] = nullptr;  // 16 entries, row-major 4 x 4
    // The filter's arguments.
    double radius = 1, minimum = 0, maximum = 1, strength = 1, power = 1;
    int occlusion[3] = {0, 0, 0}; // red, green, blue 0..255
};

// The lowest and highest count of each pixel.
struct Counts {
    std::vector<int> low, high;
};

inline double Quantised(double v) { return std::round(std::min(std::max(v, 0.0), 1.0) * 255.0) / 255.0; }

// The occlusion pass: each pixel's count of kernel samples behind the depth buffer.
inline Counts CountOcclusion(const Scene &s) {
    const double n = s.nearZ, f = s.farZ;
    const double eps = 1e-4, edge = 1.0 / 128;
    Counts out;
    out.low.assign(size_t(s.w) * size_t(s.h), 0);
    out.high.assign(size_t(s.w) * size_t(s.h), 0);
    auto column = [&](const double m[4][4], int j, const double v[4]) {
        return v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
    };
    // The texels a nearest read at coordinate c (0..1) of size texels may take.
    auto texels = [&](double c, int size, int out2[2]) {
        const double t = c * size;
        const double r = std::round(t);
        int a = int(std::floor(t)), b = a;
        if (std::fabs(t - r) < edge) a = int(r) - 1, b = int(r);
        out2[0] = std::min(std::max(a, 0), size - 1);
        out2[1] = std::min(std::max(b, 0), size - 1);
    };
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const size_t at = size_t(y) * size_t(s.w) + size_t(x);
            const double u = (x + 0.5) / s.w, v = (y + 0.5) / s.h;
            const double d = s.depth[at];
            const double z = n * f / (f - d * (f - n));
            const double w = s.projection[2][3] * z + s.projection[3][3];
            const double clip[4] = {w * (2 * u - 1), w * (1 - 2 * v), d * w, w};
            const double P[3] = {column(s.inverse, 0, clip), column(s.inverse, 1, clip), z};
            const uint32_t c = s.normals[at];
            const double N[3] = {2 * double((c >> 16) & 255) / 255 - 1, 2 * double((c >> 8) & 255) / 255 - 1,
                                 2 * double(c & 255) / 255 - 1};
            const float *r = s.noise[(y % 4) * 4 + x % 4];
            const double rn = r[0] * N[0] + r[1] * N[1] + r[2] * N[2];
            double T[3] = {r[0] - N[0] * rn, r[1] - N[1] * rn, r[2] - N[2] * rn};
            const double tl = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
            for (double &t : T) t /= tl;
            const double B[3] = {N[1] * T[2] - N[2] * T[1], N[2] * T[0] - N[0] * T[2], N[0] * T[1] - N[1] * T[0]};
            int certain = 0, either = 0;
            for (int i = 0; i < 64; ++i) {
                const float *k = s.kernel[i];
                double S[4];
                for (int a = 0; a < 3; ++a) S[a] = P[a] + (T[a] * k[0] + B[a] * k[1] + N[a] * k[2]) * s.radius;
                S[3] = 1;
                const double W = column(s.projection, 3, S);
                const double su = column(s.projection, 0, S) / W * 0.5 + 0.5;
                const double sv = column(s.projection, 1, S) / W * -0.5 + 0.5;
                int tx[2], ty[2];
                texels(su, s.w, tx);
                texels(sv, s.h, ty);
                int yes = 0, no = 0;
                for (int ix = 0; ix < 2; ++ix)
                    for (int iy = 0; iy < 2; ++iy) {
                        const double ds = s.depth[size_t(ty[iy]) * size_t(s.w) + size_t(tx[ix])];
                        const double scene = ds * n / (f - ds * f + ds * n);
                        const double behind = (S[2] - n) / (f - n) - scene;
                        if (behind > s.minimum + eps && behind < s.maximum - eps) ++yes;
                        else if (behind < s.minimum - eps || behind > s.maximum + eps) ++no;
                        else ++yes, ++no;
                    }
                if (!no) ++certain;
                else if (yes) ++either;
            }
            out.low[at] = certain;
            out.high[at] = certain + either;
        }
    return out;
}

// The three passes' result for the counts: 0xAARRGGBB-ordered channels as 0..1 (r, g, b, a).
struct Pixel {
    double c[4];
};
inline std::vector<Pixel> Evaluate(const Scene &s, const std::vector<int> &counts) {
    const size_t size = size_t(s.w) * size_t(s.h);
    std::vector<double> term(size), mean(size);
    for (size_t i = 0; i < size; ++i) term[i] = Quantised(1.0 - counts[i] * s.strength / 64.0);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            double sum = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) {
                    const int sx = std::min(std::max(x + i, 0), s.w - 1), sy = std::min(std::max(y + j, 0), s.h - 1);
                    sum += term[size_t(sy) * size_t(s.w) + size_t(sx)];
                }
            mean[size_t(y) * size_t(s.w) + size_t(x)] = Quantised(sum * 0.04);
        }
    std::vector<Pixel> out(size);
    for (size_t i = 0; i < size; ++i) {
        const double o = mean[i] > 0 ? std::exp2(s.power * std::log2(mean[i])) : 0.0;
        const uint32_t c = s.colour[i];
        const double scene[3] = {double((c >> 16) & 255) / 255, double((c >> 8) & 255) / 255, double(c & 255) / 255};
        for (int k = 0; k < 3; ++k) {
            const double c0 = s.occlusion[k] / 255.0;
            out[i].c[k] = c0 + o * (scene[k] - c0);
        }
        out[i].c[3] = 1;
    }
    return out;
}

} // namespace ssaotest
