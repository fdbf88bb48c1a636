// The slow per-channel model of the software renderer's image pixels (64-bit arithmetic) and the
// source and blend images of its tests: the new value of one destination pixel drawn by a blit,
// triangle or rotated-blit kernel, given the texel's class (skipped, opaque or translucent); and the
// pixels of a triangle and of a rotated blit with their texel coordinates, by the scan rules written
// in closed form (every row's ends and every pixel's coordinates computed directly, nothing stepped).
#pragma once

#include "MemImgTestUtil.h"
#include "MdBaseFunc.h"
#include "MdMemImgTriangle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace memimg_test {

enum Cls { kSkip, kOpaque, kTranslucent };

inline int64_t Mul(int64_t x, int64_t y) { return x * y / 255; }

// The new value of one destination pixel drawn by a kernel.
inline uint32_t ModelPixel(int fmt, int mode, int64_t P, uint32_t bright, bool hasG, int64_t G, Cls cls, uint32_t S, int64_t A,
                        uint32_t D) {
    if (mode == 1 && P == 255) mode = 0;
    const bool white = (bright & 0xFFFFFF) == 0xFFFFFF;
    const int64_t B[3] = {(bright >> 16) & 255, (bright >> 8) & 255, bright & 255};
    const int k[3] = {fmt == 0 ? 5 : 8, fmt == 0 ? 6 : 8, fmt == 0 ? 5 : 8};
    const Ch s = Unpack(fmt, S), d = Unpack(fmt, D);
    const int64_t Sc[3] = {s.r, s.g, s.b}, Dc[3] = {d.r, d.g, d.b};
    int64_t Sp[3], out[3];
    for (int c = 0; c < 3; ++c) Sp[c] = white ? Sc[c] : Mul(B[c], Sc[c]);
    const bool tr = cls == kTranslucent;
    if (mode == 0 && !tr && !hasG && white) return fmt == 0 ? S & 0xFFFF : S;
    if (mode == 2 || mode == 3) {
        Ch t{};
        int64_t *tc[3] = {&t.r, &t.g, &t.b};
        for (int c = 0; c < 3; ++c) {
            int64_t v;
            if (fmt == 0) {
                if (!tr) v = hasG ? Mul(P, (Sp[c] * G) >> 8) : Mul(P, Sp[c]);
                else if (!hasG) v = Mul(P, white ? (Sc[c] * A) >> 8 : Mul(B[c], (Sc[c] * A) >> 8));
                else v = Mul(P, (Sp[c] * A * G) >> 16);
            } else {
                if (!tr) v = hasG ? (Sp[c] * G * P) >> 16 : Mul(P, Sp[c]);
                else if (!hasG) v = (Sp[c] * A * P) >> 16;
                else v = (Sp[c] * A * G * P) >> 24;
            }
            *tc[c] = v;
        }
        Ch r = d;
        if (mode == 2) AddChannels(fmt, t, r);
        else SubChannels(fmt, t, r);
        return Pack(fmt, r);
    }
    for (int c = 0; c < 3; ++c) {
        const int64_t N = (int64_t(1) << k[c]) - 1;
        switch (mode) {
        case 0:
            if (!tr) out[c] = hasG ? FloorDiv(Sp[c] * G + Dc[c] * (256 - G), 256) : Sp[c];
            else out[c] = hasG ? FloorDiv(Sp[c] * G * A + Dc[c] * (65536 - G * A), 65536) : FloorDiv(Sp[c] * A + Dc[c] * (256 - A), 256);
            break;
        case 4: {
            int64_t prod = Sp[c] * Dc[c], shift = k[c];
            if (hasG) prod *= G, shift += 8;
            if (tr) prod *= A, shift += 8;
            out[c] = prod >> shift;
            break;
        }
        default: {
            const int64_t T = mode == 1 ? Sp[c] : mode == 10 ? (white ? N - Sc[c] : Mul(B[c], N - Sc[c])) : (Sp[c] * Dc[c]) >> k[c];
            const int64_t dd = T - Dc[c];
            int64_t w;
            if (!tr && !hasG) w = fmt == 0 ? TruncDiv(dd * P, 255) : FloorDiv(dd * P, 256);
            else if (!hasG) {
                if (mode == 11 && fmt == 0 && c == 1 && white) w = FloorDiv(((Sc[1] * Dc[1]) / 2 - 32 * Dc[1]) * A * P, 1 << 21);
                else w = FloorDiv(dd * A * P, 65536);
            } else if (!tr) w = FloorDiv(dd * G * P, 65536);
            else w = FloorDiv(dd * G * A * P, int64_t(1) << 24);
            out[c] = Dc[c] + w;
            break;
        }
        }
    }
    return Pack(fmt, {out[0], out[1], out[2], d.x});
}

struct SrcPixel {
    uint32_t S;   // the colour: palette entry or pixel (16-bit colour of a 4-byte 16-bit cell)
    int64_t A;    // alpha, 255 without
    bool keyed;   // the colour-key test matches
};

inline SrcPixel ReadSource(const MEMIMG *img, int x, int y) {
    const MEMIMG_BASE *b = img->base;
    const uint8_t *p = img->pixels + y * b->pitch + x * b->colorFormat->bytesPerPixel;
    if (b->hasPalette) {
        const uint32_t e = b->formatIndex == 0 ? static_cast<const uint16_t *>(b->palette)[p[0]] : static_cast<const uint32_t *>(b->palette)[p[0]];
        return {e, 255, p[0] == b->colorKey};
    }
    if (b->formatIndex == 0) {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        return {v, b->hasAlpha ? p[2] : 255, !b->hasAlpha && v == b->colorKey};
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return {v, b->hasAlpha ? int64_t(v >> 24) : 255, !b->hasAlpha && v == b->colorKey};
}

inline bool ModeDraws(int mode, int64_t P, bool paletted) {
    switch (mode) {
    case 0: case 4: case 10: case 11: return true;
    case 1: case 2: return P != 0;
    case 3: return P != 0 || paletted;
    default: return false;
    }
}

// A source image: a whole base with a run table, random pixels with keyed pixels among them.
struct Source {
    MEMIMG img{};
    Source(int w, int h, int fmt, int form, std::mt19937 &rng) {
        EXPECT_EQ(MemImgSetUp(&img, w, h, -1, 0, fmt, form == 0, form == 2, 1, nullptr), 0);
        MEMIMG_BASE *b = img.base;
        const int bpp = b->colorFormat->bytesPerPixel;
        if (form == 0) {
            for (int i = 0; i < 256; ++i) {
                if (fmt == 0) static_cast<uint16_t *>(b->palette)[i] = uint16_t(rng());
                else static_cast<uint32_t *>(b->palette)[i] = rng();
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bpp; ++x) img.pixels[y * b->pitch + x] = uint8_t(rng());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = img.pixels + y * b->pitch + x * bpp;
                if (form == 0) p[0] = uint8_t(rng() % 6);
                if (form == 2) {
                    const uint8_t pick[] = {0, 255, uint8_t(rng())};
                    p[fmt == 0 ? 2 : 3] = pick[rng() % 3];
                }
            }
        // The key is one of the pixels; a 32-bit pixel that differs from it only in byte 3 is drawn.
        const SrcPixel k = ReadSource(&img, 1, 1);
        if (form == 0) b->colorKey = img.pixels[b->pitch + 1];
        else b->colorKey = k.S | (fmt == 0 && rng() % 5 == 0 ? 0x10000u : 0u);
        if (form == 1) {
            std::memcpy(img.pixels + 2 * bpp, &b->colorKey, bpp);
            if (fmt == 1) {
                uint32_t near = b->colorKey ^ 0x01000000u;
                std::memcpy(img.pixels + 3 * bpp, &near, 4);
            }
        }
        MemImgRebuildRunTable(&img);
    }
    ~Source() { MemImgRelease(&img); }
};

struct BlendImage {
    MEMIMG img{};
    BlendImage(int w, int h, std::mt19937 &rng) {
        EXPECT_EQ(MemImgSetUp(&img, w, h, -1, 0, 2, 0, 0, 0, nullptr), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.pixels[y * img.base->pitch + x] = uint8_t(rng());
    }
    ~BlendImage() { MemImgRelease(&img); }
};

inline const char *FormName(int form) { return form == 0 ? "paletted" : form == 1 ? "direct" : "alpha"; }

// ---- Triangle fill and rotated blit ---------------------------------------------------------------

constexpr int64_t kFix = 262144; // 14.18: one pixel or texel

// One pixel that a rasteriser hands to the pipeline: its position and texel coordinates (14.18).
struct TexelSample {
    int64_t x, y, u, v;
};

// The triangle's pixels in drawing order. Rows run from the top corner's row (integer parts toward
// zero) to the row above the bottom corner's; row i of an edge lies at its segment's start + i steps;
// a row covers the left edge's column to the right edge's, both included, inside the clip.
inline std::vector<TexelSample> ModelTriangleSamples(const MEMIMG_TRIANGLE_VERTEX *vt, bool textured, const MD_RECT &clip) {
    struct C {
        int64_t X, Y, U, V;
    } c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = {vt[i].x * kFix + kFix / 2, vt[i].y * kFix + kFix / 2, textured ? vt[i].u * kFix : 0,
                textured ? vt[i].v * kFix : 0};
    int ys[3] = {0, 1, 2}, xs[3] = {0, 1, 2}; // exchange sorts; equal keys stay
    for (int i = 0; i < 2; ++i)
        for (int j = i + 1; j < 3; ++j) {
            if (c[ys[i]].Y > c[ys[j]].Y) std::swap(ys[i], ys[j]);
            if (c[xs[i]].X > c[xs[j]].X) std::swap(xs[i], xs[j]);
        }
    const C T = c[ys[0]], M = c[ys[1]], B = c[ys[2]], L = c[xs[0]], N = c[xs[1]], R = c[xs[2]];
    const int64_t dx1 = (N.X - L.X) / kFix, dy1 = (N.Y - L.Y) / kFix, dx2 = (R.X - L.X) / kFix, dy2 = (R.Y - L.Y) / kFix;
    const int64_t du1 = (N.U - L.U) / kFix, dv1 = (N.V - L.V) / kFix, du2 = (R.U - L.U) / kFix, dv2 = (R.V - L.V) / kFix;
    const int64_t det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return {};
    auto grad = [det](int64_t n) { return int64_t(double(n) * 262144.0 / double(det)); };
    const int64_t dudx = grad(du2 * dy1 - du1 * dy2), dudy = grad(du1 * dx2 - du2 * dx1);
    const int64_t dvdx = grad(dv2 * dy1 - dv1 * dy2), dvdy = grad(dv1 * dx2 - dv2 * dx1);
    const int64_t xL = L.X / kFix, yL = L.Y / kFix;

    struct Seg {
        int64_t x, y, rows, step;
    };
    auto seg = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const int64_t rows = (y1 - y0) / kFix;
        return Seg{x0, y0, rows, (x1 - x0) / rows};
    };
    std::vector<Seg> left, right;
    if (T.Y == M.Y) {
        const C l = T.X > M.X ? M : T, r = T.X > M.X ? T : M;
        left = {seg(l.X, l.Y, B.X, B.Y)};
        right = {seg(r.X, r.Y, B.X, B.Y)};
    } else if (M.Y == B.Y) {
        left = {seg(T.X, T.Y, M.X > B.X ? B.X : M.X, M.Y)};
        right = {seg(T.X, T.Y, M.X > B.X ? M.X : B.X, M.Y)};
    } else if (double(B.X - T.X) / (double(B.Y - T.Y) / 262144.0) > double(M.X - T.X) / (double(M.Y - T.Y) / 262144.0)) {
        left = {seg(T.X, T.Y, M.X, M.Y), seg(M.X, M.Y, B.X, B.Y)};
        right = {seg(T.X, T.Y, B.X, B.Y)};
    } else {
        left = {seg(T.X, T.Y, B.X, B.Y)};
        right = {seg(T.X, T.Y, M.X, M.Y), seg(M.X + 1, M.Y, B.X, B.Y)};
    }
    // The edge's position after i rows, and the row (of the left edge's current segment).
    auto at = [](const std::vector<Seg> &e, int64_t i, int64_t *x, int64_t *y) {
        for (const Seg &s : e) {
            if (i < s.rows) {
                *x = s.x + i * s.step;
                *y = s.y / kFix + i;
                return true;
            }
            i -= s.rows;
        }
        return false;
    };
    std::vector<TexelSample> out;
    int64_t lx, rx, y, unused;
    for (int64_t i = 0; at(left, i, &lx, &y) && at(right, i, &rx, &unused); ++i) {
        if (y < clip.top || y >= clip.bottom) continue;
        for (int64_t x = std::max<int64_t>(lx / kFix, clip.left); x <= rx / kFix && x < clip.right; ++x)
            out.push_back({x, y, (x - xL) * dudx + (y - yL) * dudy + L.U, (x - xL) * dvdx + (y - yL) * dvdy + L.V});
    }
    return out;
}

// The converted flat colour: each channel through the bright colour's product-table row.
inline uint32_t ModelFlatColour(int fmt, uint32_t color) {
    const int64_t B[3] = {(MemImgBright >> 16) & 255, (MemImgBright >> 8) & 255, MemImgBright & 255};
    Ch c = Unpack(fmt, fmt == 0 ? color & 0xFFFF : color);
    c = {Mul(B[0], c.r), Mul(B[1], c.g), Mul(B[2], c.b), c.x};
    return Pack(fmt, c);
}

// The texel pipeline at one sample: the source bounds, the colour key or alpha class (with the
// transparency flag on, alpha 0 is skipped except in blend mode 4, which multiplies by it), the blend
// weight at the texel, and the kernel's pixel.
inline void ModelTexel(std::vector<uint32_t> &out, int dstW, const MEMIMG *src, const MEMIMG *blend, int flag,
                       const TexelSample &s) {
    if (s.u < 0 || s.v < 0 || s.u >= src->width * kFix || s.v >= src->height * kFix) return;
    const int tx = int(s.u / kFix), ty = int(s.v / kFix);
    const MEMIMG_BASE *sb = src->base;
    const SrcPixel p = ReadSource(src, tx, ty);
    Cls cls = kOpaque;
    if (sb->hasAlpha && !sb->hasPalette) {
        if (!flag) cls = kTranslucent;
        else if (p.A == 255) cls = kOpaque;
        else cls = p.A != 0 || MemImgBlendMode == 4 ? kTranslucent : kSkip;
    } else if (flag && p.keyed) {
        cls = kSkip;
    }
    if (cls == kSkip) return;
    const int64_t G = blend ? MemImgBorderTable[blend->pixels[ty * blend->base->pitch + tx]] : 0;
    uint32_t &d = out[size_t(s.y * dstW + s.x)];
    d = ModelPixel(sb->formatIndex, MemImgBlendMode, MemImgBlendParam, MemImgBright, blend != nullptr, G, cls, p.S, p.A, d);
}

// Whether the images of a triangle or rotated blit are drawn at all, and the transparency flag.
inline bool ModelImagesDrawn(const Surface &dst, const MEMIMG *src, const MEMIMG *blend, int *flag) {
    const MEMIMG_BASE *db = dst.view.base;
    if (db->hasPalette || db->hasAlpha || db->formatIndex > 1) return false;
    if (!src) return ModeDraws(MemImgBlendMode, MemImgBlendParam, false);
    const MEMIMG_BASE *sb = src->base;
    if (!sb->useColorKey) *flag = 0;
    if (sb->formatIndex != db->formatIndex) return false;
    if (blend && (blend->width < src->width || blend->height < src->height)) return false;
    return ModeDraws(MemImgBlendMode, MemImgBlendParam, sb->hasPalette);
}

inline MD_RECT ModelClip(const Surface &dst) {
    MD_RECT clip = MemImgClipRect;
    const MD_RECT bounds = {0, 0, dst.w, dst.h};
    ClipRectToRect(&clip, &bounds);
    return clip;
}

// Applies a triangle's samples to `out`.
inline void ModelTriangleInto(std::vector<uint32_t> &out, Surface &dst, const MEMIMG *src,
                              const MEMIMG_TRIANGLE_VERTEX *vt, int flag, const MEMIMG *blend, uint32_t color) {
    if (!ModelImagesDrawn(dst, src, blend, &flag)) return;
    for (int i = 0; i < 3; ++i)
        for (int64_t v : {vt[i].x, vt[i].y, src ? vt[i].u : 0, src ? vt[i].v : 0})
            if (v < -(1 << 24) || v > (1 << 24)) return;
    const uint32_t flat = ModelFlatColour(dst.view.base->formatIndex, color);
    const int fmt = dst.view.base->formatIndex;
    for (const TexelSample &s : ModelTriangleSamples(vt, src != nullptr, ModelClip(dst))) {
        if (src) {
            ModelTexel(out, dst.w, src, blend, flag, s);
        } else {
            uint32_t &d = out[size_t(s.y * dst.w + s.x)];
            d = ModelPixel(fmt, MemImgBlendMode, MemImgBlendParam, 0xFFFFFF, false, 0, kOpaque, flat, 255, d);
        }
    }
}

inline std::vector<uint32_t> ModelTriangle(Surface &dst, const MEMIMG *src, const MEMIMG_TRIANGLE_VERTEX *vt, int flag,
                                           const MEMIMG *blend, uint32_t color) {
    std::vector<uint32_t> out = dst.Snapshot();
    ModelTriangleInto(out, dst, src, vt, flag, blend, color);
    return out;
}

// The quadrilateral blit: nothing when its box (2 more left and above, 4 right and below) misses the
// clip; else the triangles (0, 1, 2) and (1, 2, 3) with the source's corners as texture coordinates.
inline void ModelQuadInto(std::vector<uint32_t> &out, Surface &dst, const MEMIMG *src, const int64_t (*q)[2], int flag,
                          const MEMIMG *blend) {
    int64_t l = q[0][0], r = l, t = q[0][1], b = t;
    for (int i = 1; i < 4; ++i) {
        l = std::min(l, q[i][0]);
        r = std::max(r, q[i][0]);
        t = std::min(t, q[i][1]);
        b = std::max(b, q[i][1]);
    }
    const MD_RECT clip = ModelClip(dst);
    l = std::clamp<int64_t>(l - 2, clip.left, clip.right);
    r = std::clamp<int64_t>(r + 4, clip.left, clip.right);
    t = std::clamp<int64_t>(t - 2, clip.top, clip.bottom);
    b = std::clamp<int64_t>(b + 4, clip.top, clip.bottom);
    if (l == r || t == b) return;
    const int32_t w = src->width, h = src->height;
    auto V = [&](int i, int32_t u, int32_t v) { return MEMIMG_TRIANGLE_VERTEX{int32_t(q[i][0]), int32_t(q[i][1]), u, v}; };
    const MEMIMG_TRIANGLE_VERTEX first[3] = {V(0, 0, 0), V(1, w, 0), V(2, 0, h)};
    const MEMIMG_TRIANGLE_VERTEX second[3] = {V(1, w, 0), V(2, 0, h), V(3, w, h)};
    ModelTriangleInto(out, dst, src, first, flag, blend, 0);
    ModelTriangleInto(out, dst, src, second, flag, blend, 0);
}

// The rotated blit: the corners from the float sine and cosine in 14.18; turned pictures through the
// quadrilateral blit; otherwise every pixel of the clipped box (2 more left and above, 4 right and
// below) with the texel coordinates uStart + row * rowStep + column * step.
inline std::vector<uint32_t> ModelRotated(Surface &dst, const MEMIMG *src, int cx, int cy, float angle, float xs,
                                          float ys, int flag, int turnX, int turnY, const MEMIMG *blend) {
    std::vector<uint32_t> out = dst.Snapshot();
    if (!ModelImagesDrawn(dst, src, blend, &flag)) return out;
    if (xs == 0 || ys == 0 || !std::isfinite(xs) || !std::isfinite(ys) || !std::isfinite(angle)) return out;
    float sn, cn, s, c;
    SinCosFloat(-angle, &sn, &cn);
    SinCosFloat(angle, &s, &c);
    const int64_t Sn = int64_t(sn * 262144.0f), Cn = int64_t(cn * 262144.0f), S = int64_t(s * 262144.0f),
                  C = int64_t(c * 262144.0f);
    const float hw = float(src->width) * xs * 0.5f, hh = float(src->height) * ys * 0.5f;
    const int64_t a = int64_t(float(C) * hw - float(S) * hh), b = int64_t(float(C) * hh + float(S) * hw);
    const int64_t cc = int64_t(float(C) * hw + float(S) * hh), e = int64_t(float(C) * hh - float(S) * hw);
    const int64_t X0 = cx * kFix, Y0 = cy * kFix;
    const int64_t TL[2] = {X0 - a, Y0 - b}, TR[2] = {X0 + cc, Y0 - e}, BR[2] = {X0 + a, Y0 + b}, BL[2] = {X0 - cc, Y0 + e};
    if (turnX || turnY) {
        const int64_t *order[4];
        if (!turnY) order[0] = TR, order[1] = TL, order[2] = BR, order[3] = BL;
        else if (!turnX) order[0] = BL, order[1] = BR, order[2] = TL, order[3] = TR;
        else order[0] = BR, order[1] = BL, order[2] = TR, order[3] = TL;
        int64_t q[4][2];
        for (int i = 0; i < 4; ++i) q[i][0] = order[i][0] / kFix, q[i][1] = order[i][1] / kFix;
        ModelQuadInto(out, dst, src, q, flag, blend);
        return out;
    }
    const int64_t *scan[4] = {TL, BL, BR, TR};
    int64_t minX = scan[0][0], maxX = minX, minY = scan[0][1], maxY = minY;
    for (const int64_t *p : scan) {
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    if (minY == maxY) return out;
    const MD_RECT clip = ModelClip(dst);
    const int64_t left = std::clamp<int64_t>(minX / kFix - 2, clip.left, clip.right);
    const int64_t right = std::clamp<int64_t>(maxX / kFix + 4, clip.left, clip.right);
    const int64_t top = std::clamp<int64_t>(minY / kFix - 2, clip.top, clip.bottom);
    const int64_t bottom = std::clamp<int64_t>(maxY / kFix + 4, clip.top, clip.bottom);
    if (left == right || top == bottom) return out;
    const int64_t rows = bottom - top, dx = left - cx, dyT = top - cy, dyB = bottom - cy;
    const int64_t hu = (src->width / 2) * kFix, hv = (src->height / 2) * kFix;
    const int64_t uStart = int64_t(float(double(dx * Cn - dyT * Sn)) / xs) + hu;
    const int64_t vStart = int64_t(float(double(dyT * Cn + dx * Sn)) / ys) + hv;
    const int64_t uBottom = int64_t(float(double(dx * Cn - dyB * Sn)) / xs) + hu;
    const int64_t vBottom = int64_t(float(double(dyB * Cn + dx * Sn)) / ys) + hv;
    const int64_t du = int64_t(float(C) / xs), dv = int64_t(float(Sn) / ys);
    const int64_t duRow = (uBottom - uStart) / rows, dvRow = (vBottom - vStart) / rows;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t k = 0; k < right - left; ++k)
            ModelTexel(out, dst.w, src, blend, flag,
                       {left + k, top + r, uStart + r * duRow + k * du, vStart + r * dvRow + k * dv});
    return out;
}

// ---- One pixel -----------------------------------------------------------------------------------

// One texel drawn over one destination pixel: destination format, source form (0 paletted, 1
// direct, 2 direct with alpha), blend mode and parameter, bright colour, blend weight, alpha, the
// transparency flag, the texel's colour and the destination pixel.
struct One {
    int fmt, form, mode, P;
    uint32_t bright;
    int G;      // blend factor through the border table, or -1 for no blend image
    int A;      // alpha of a source with alpha (form 2)
    int flag;
    uint32_t S, D;
};

// The 1 x 1 source of a case (a paletted one shows palette entry 7; the colour key is 0x12345678),
// its blend image, and the renderer state of the case.
struct OneSetUp {
    MEMIMG src{}, blendImage{};
    const MEMIMG *blend = nullptr;
    explicit OneSetUp(const One &o) {
        EXPECT_EQ(MemImgSetUp(&src, 1, 1, -1, 0x12345678u, o.fmt, o.form == 0, o.form == 2, 0, nullptr), 0);
        if (o.form == 0) {
            if (o.fmt == 0) static_cast<uint16_t *>(src.base->palette)[7] = uint16_t(o.S);
            else static_cast<uint32_t *>(src.base->palette)[7] = o.S;
            src.pixels[0] = 7;
        } else if (o.fmt == 0) {
            const uint32_t v = o.S | uint32_t(o.A) << 16;
            std::memcpy(src.pixels, &v, o.form == 2 ? 4 : 2);
        } else {
            const uint32_t v = o.form == 2 ? (o.S & 0xFFFFFF) | uint32_t(o.A) << 24 : o.S;
            std::memcpy(src.pixels, &v, 4);
        }
        ResetRenderer();
        MemImgSetBlendMode(o.mode, o.P);
        MemImgSetBright(o.bright);
        if (o.G >= 0) {
            EXPECT_EQ(MemImgSetUp(&blendImage, 1, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
            blendImage.pixels[0] = 200;
            MemImgBorderTable[200] = uint8_t(o.G);
            blend = &blendImage;
        }
    }
    ~OneSetUp() {
        MemImgRelease(&src);
        MemImgRelease(&blendImage);
    }
};

// ---- Helpers of the triangle and rotated-blit tests ------------------------------------------------

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr float kPi = 3.14159265358979f;

// The renderer state of one random round.
inline void RandomState(std::mt19937 &rng, int mode, bool white, int rep) {
    ResetRenderer();
    const int params[] = {0, 1, 128, 254, 255, int(rng() % 256)};
    MemImgSetBlendMode(mode, params[rng() % 6]);
    const uint32_t coloured[] = {0xFFFFFE, 0x80FF00, uint32_t(rng()) & 0xFFFFFF, 0};
    MemImgSetBright(white ? (rep % 2 ? 0xFFFFFFFFu : kWhite) : coloured[rng() % 4]);
    MemImgSetBorderTable(int(rng() % 256), int(rng() % 256));
    if (rng() % 2) SetClip(int(rng() % 6) - 1, int(rng() % 6) - 1, 10 + int(rng() % 16), 8 + int(rng() % 14));
}

inline std::string Where(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want, int w) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "first difference at " + std::to_string(i % w) + "," + std::to_string(i / w) + ": got " +
                   std::to_string(got[i]) + " want " + std::to_string(want[i]);
    return "";
}

// The pixels equal to `value` as a set of (x, y).
inline std::set<std::pair<int, int>> PixelsOf(Surface &s, uint32_t value) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (s.Get(x, y) == value) out.insert({x, y});
    return out;
}

// A 32-bit source whose pixel (x, y) holds (x + 1) * 8192 + y + 1: each texel says where it came
// from (x below 16,383, y below 8,191), and none is 0.
struct CodedSource {
    MEMIMG img{};
    CodedSource(int w, int h) {
        EXPECT_EQ(MemImgSetUp(&img, w, h, -1, 0, 1, 0, 0, 0, nullptr), 0);
        img.base->useColorKey = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t v = At(x, y);
                std::memcpy(img.pixels + y * img.base->pitch + x * 4, &v, 4);
            }
    }
    static uint32_t At(int x, int y) { return uint32_t(x + 1) * 8192u + uint32_t(y + 1); }
    ~CodedSource() { MemImgRelease(&img); }
};

inline void FillTri(Surface &dst, const MEMIMG *src, std::initializer_list<MEMIMG_TRIANGLE_VERTEX> v, int flag = 0,
             const MEMIMG *blend = nullptr, uint32_t color = 0) {
    const std::vector<MEMIMG_TRIANGLE_VERTEX> vs(v);
    MemImgFillTriangle(&dst.view, src, vs.data(), flag, blend, color);
}

} // namespace memimg_test
