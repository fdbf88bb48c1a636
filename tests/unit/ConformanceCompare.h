// Holding a renderer's picture of a scene to the software renderer's: the two limits of a scene
// (the largest per-channel difference of any pixel, and the share of pixels differing by more than
// 1), with an optional one-pixel inset along the reference's colour edges, where pictures drawn
// with bilinear filtering or rotated may differ more as long as few pixels do. The measure names
// the worst pixel; a difference map shows where the pictures part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace conformance {

// A captured picture: 0x00RRGGBB, rows top first.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t &At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Limits {
    int maxChannel;        // no pixel (outside the edge inset) differs by more in any channel
    double sharePercent;   // at most this share of the pixels (outside the inset) differs by more than 1
    bool edgeInset;        // pixels along the reference's colour edges are held only to kEdgeSharePercent
};

// The share of a scene's pixels in the edge inset that may differ beyond the scene's largest difference.
constexpr double kEdgeSharePercent = 1.0;
// Two neighbouring reference pixels whose channels differ by more than this make a colour edge.
constexpr int kEdgeContrast = 24;

struct Measure {
    bool sizesDiffer = false;
    int maxChannel = 0;          // outside the inset (everywhere without one)
    int worstX = -1, worstY = -1;
    double sharePercent = 0;     // of the pixels outside the inset, differing by more than 1
    double edgeSharePercent = 0; // of all pixels: in the inset and differing by more than maxChannel's limit
};

inline int ChannelDifference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return d;
}

// The pixels along the reference's colour edges: each pixel with a neighbour (of eight) of another colour.
inline std::vector<uint8_t> EdgeInset(const Image &reference) {
    std::vector<uint8_t> edge(reference.pixels.size(), 0);
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const uint32_t c = reference.At(x, y);
            for (int dy = -1; dy <= 1 && !edge[size_t(y) * reference.width + x]; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= reference.width || ny >= reference.height) continue;
                    if (ChannelDifference(c, reference.At(nx, ny)) > kEdgeContrast) {
                        edge[size_t(y) * reference.width + x] = 1;
                        break;
                    }
                }
        }
    return edge;
}

inline Measure MeasureDifference(const Image &reference, const Image &shown, const Limits &limits) {
    Measure m;
    if (reference.width != shown.width || reference.height != shown.height || reference.pixels.empty()) {
        m.sizesDiffer = true;
        return m;
    }
    const std::vector<uint8_t> edge = limits.edgeInset ? EdgeInset(reference) : std::vector<uint8_t>();
    size_t inside = 0, over1 = 0, edgeOver = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const size_t i = size_t(y) * reference.width + x;
            const int d = ChannelDifference(reference.pixels[i], shown.pixels[i]);
            if (!edge.empty() && edge[i]) {
                edgeOver += d > limits.maxChannel;
                continue;
            }
            ++inside;
            over1 += d > 1;
            if (d > m.maxChannel) m.maxChannel = d, m.worstX = x, m.worstY = y;
        }
    m.sharePercent = inside ? 100.0 * double(over1) / double(inside) : 0.0;
    m.edgeSharePercent = 100.0 * double(edgeOver) / double(reference.pixels.size());
    return m;
}

inline bool WithinLimits(const Measure &m, const Limits &limits) {
    return !m.sizesDiffer && m.maxChannel <= limits.maxChannel && m.sharePercent <= limits.sharePercent &&
           (!limits.edgeInset || m.edgeSharePercent < kEdgeSharePercent);
}

// One line of numbers: "max 3 (limit 2) at (12, 40), 4.500% > 1 (limit 5%), edges 0.100% (limit 1%)".
inline std::string DescribeMeasure(const Measure &m, const Limits &limits) {
    if (m.sizesDiffer) return "the pictures differ in size (or one is missing)";
    char text[200];
    std::snprintf(text, sizeof text, "max %d (limit %d) at (%d, %d), %.3f%% > 1 (limit %g%%)", m.maxChannel,
                  limits.maxChannel, m.worstX, m.worstY, m.sharePercent, limits.sharePercent);
    std::string s = text;
    if (limits.edgeInset) {
        std::snprintf(text, sizeof text, ", edges %.3f%% over the limit (limit %g%%)", m.edgeSharePercent,
                      kEdgeSharePercent);
        s += text;
    }
    return s;
}

// Where the pictures part: black where equal, grey up to the limit (brighter for more), red beyond it.
inline Image DifferenceMap(const Image &reference, const Image &shown, int limit) {
    Image map;
    if (reference.width != shown.width || reference.height != shown.height) return map;
    map.width = reference.width, map.height = reference.height;
    map.pixels.resize(reference.pixels.size());
    for (size_t i = 0; i < map.pixels.size(); ++i) {
        const int d = ChannelDifference(reference.pixels[i], shown.pixels[i]);
        const uint32_t grey = uint32_t(std::min(255, d * 40));
        map.pixels[i] = d > limit ? 0xFF0000u : grey << 16 | grey << 8 | grey;
    }
    return map;
}

} // namespace conformance
