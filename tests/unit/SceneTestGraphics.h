// A stand-in for the graphic cache behind the scene's links: images registered by name (graphs
// made in the test), loaded once and cut into pieces as the cache cuts them (the whole image first,
// then the pieces row by row; unit mode 1 takes the piece size in place of the counts), and the
// software screen's colour at a point.
#pragma once

#include "scene/SceneLinks.h"
#include "unit/GfxTestUtil.h"

#include "MdGraph.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace scenetest {

struct TestGraphics {
    std::map<std::string, int> files;
    std::map<std::string, int32_t> loaded;
    std::vector<std::vector<int32_t>> lists;
};

inline TestGraphics &Graphics() {
    static TestGraphics g;
    return g;
}

inline int32_t LoadTestGraphic(int nx, int ny, int unitMode, const std::string &name) {
    TestGraphics &g = Graphics();
    auto cached = g.loaded.find(name);
    if (cached != g.loaded.end()) return cached->second;
    auto file = g.files.find(name);
    if (file == g.files.end()) return -1;
    int w = 0, h = 0;
    GetGraphDimensions(file->second, &w, &h);
    if (unitMode == 1) {
        nx = nx > 0 ? w / nx : 0;
        ny = ny > 0 ? h / ny : 0;
    }
    std::vector<int32_t> list = {file->second};
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) list.push_back(CreateSubGraph(j * (w / nx), i * (h / ny), w / nx, h / ny, file->second));
    g.lists.push_back(list);
    return g.loaded[name] = static_cast<int32_t>(g.lists.size() - 1);
}

inline const std::vector<int32_t> *TestGraphicList(int32_t entry) {
    const TestGraphics &g = Graphics();
    return entry >= 0 && static_cast<size_t>(entry) < g.lists.size() ? &g.lists[static_cast<size_t>(entry)] : nullptr;
}

// A fresh stand-in, installed in the scene's links.
inline void InstallTestGraphics() {
    Graphics() = TestGraphics();
    GetSceneLinks().loadGraphic = LoadTestGraphic;
    GetSceneLinks().graphicList = TestGraphicList;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &os, const Rgb &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The screen's colour at (x, y).
inline Rgb At(int x, int y) {
    Rgb c{};
    UnpackScreenColor(gfxtest::ScreenPixel(x, y), &c.r, &c.g, &c.b);
    return c;
}

}  // namespace scenetest
