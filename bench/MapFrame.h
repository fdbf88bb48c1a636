// The frame of a map scene that the batch measurements of the hardware back ends draw on a 640 x 480
// screen: 2,000 32 x 32 tiles from one graph, then 200 sprites from five graphs, each sprite from
// the next graph (as characters sorted by depth come).
#pragma once

#include <vector>

namespace mapframe {

struct Quad {
    int graph; // 0: the tile sheet, 1..5: a sprite sheet
    int x, y;
};

constexpr int kGraphs = 6, kGraphSize = 32, kTiles = 2000, kSprites = 200;

inline std::vector<Quad> Quads() {
    std::vector<Quad> frame;
    frame.reserve(kTiles + kSprites);
    for (int i = 0; i < kTiles; ++i) frame.push_back(Quad{0, (i % 40) * 16, (i / 40) * 9});
    for (int i = 0; i < kSprites; ++i) frame.push_back(Quad{1 + i % 5, (i * 37) % 600, (i * 2) % 440});
    return frame;
}

} // namespace mapframe
