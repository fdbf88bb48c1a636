// Graphs made by hand for the Direct3D 9 back end's tests: a source image of one tile with the
// front end's zeroed texture records and one draw entry over it, and coordinate-coded images.
#pragma once

#include "MdBaseImageUtil.h"
#include "MdGfxD3D9Texture.h"
#include "MdGraph.h"

#include <vector>

namespace d3d9test {

// A source image of one tile made by hand, with the front end's zeroed texture records, and a
// graph whose one draw entry covers it.
struct TestGraph {
    GRAPH_SOURCE_IMAGE s = {};
    TEXTURE_TILE tile = {};
    HW_TEXTURE_OBJECTS objects = {};
    GRAPH_RECORD g = {};
    TestGraph(int width, int height, int textureWidth, int textureHeight) {
        s.format.texture = 1;
        s.mipCount = 1;
        s.width = width;
        s.height = height;
        s.tileCount = 1;
        s.tiles = &tile;
        tile = TEXTURE_TILE{&objects, 0, 0, width, height, textureWidth, textureHeight};
        GRAPH_FORMAT_DESC d = {};
        d.texture = 1;
        d.alphaChannel = 1;
        d.colorBits = 32;
        s.colorFormatIndex = GetTextureFormatIndex(&d);
        s.format = d;
        g.source = &s;
        g.width = width, g.height = height;
        g.widthF = float(width), g.heightF = float(height);
        g.drawEntryCount = 1;
        TEXTURE_DRAW_INFO &e = GraphDrawEntries(&g)[0];
        e = TEXTURE_DRAW_INFO{};
        e.width = width, e.height = height;
        e.widthF = float(width), e.heightF = float(height);
        const float u = float(width) / float(textureWidth), v = float(height) / float(textureHeight);
        e.vertex[0] = {0, 0, 0, 0};
        e.vertex[1] = {float(width), 0, u, 0};
        e.vertex[2] = {0, float(height), 0, v};
        e.vertex[3] = {float(width), float(height), u, v};
        for (int i = 0; i < 3; ++i) e.cornerFlags[i] = 1;
        e.tile = &tile;
    }
    TILE_OBJECTS_D3D9 Tile() { return TileObjects_D3D9(tile); }
};

// Pixel (x, y) of a coordinate-coded image: 0xFF00yyxx.
inline BASEIMAGE Coded(int width, int height, std::vector<uint32_t> &pixels) {
    pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.pixels = pixels.data();
    return image;
}


} // namespace d3d9test
