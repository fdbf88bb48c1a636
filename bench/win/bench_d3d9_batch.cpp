// The frame of a map scene (MapFrame.h: 2,000 32 x 32 tiles from one graph, then 200 sprites from
// five graphs, alpha-blended) drawn through the front end on the Direct3D 9 back end against the
// Direct3D 11 back end, in one run, each on a new 640 x 480 window. Each frame: a clear, the 2,200
// blits and the batch's flush, timed; then, apart, a pixel read that waits until the device has
// drawn the frame (so the next frame's calls never wait on a full device queue) and the flip.
// Prints per frame the median CPU time of the drawing thread over the drawing (the back end's own
// work and the device calls made on it) and the median wall time of the same span (on a loaded
// machine the thread also waits for a core), the draw calls, and the device's mean time to draw and
// to flip the frame; then the ratios of the drawing.
// Under wine64 both devices are Mesa's llvmpipe behind OpenGL, whose own threads rasterise.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../MapFrame.h"
#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGfxD3D11.h"
#include "MdGfxD3D9.h"
#include "MdGfxDispatch.h"
#include "MdGfxState.h"
#include "MdGraphLoad.h"
#include "WinBenchGraphics.h"

#include <objbase.h>

using namespace winbench;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kWarmFrames = 10;
int g_frames = 100; // or the first argument

// The calling thread's CPU time in seconds. Under Wine on Linux it is read from the kernel's
// scheduler statistics of the thread (nanoseconds, through the Z: drive); elsewhere, or when that
// fails, from GetThreadTimes, which ticks in 10 ms under Wine.
double ThreadCpuSeconds() {
    static bool schedstat = true;
    if (schedstat) {
        if (FILE *f = std::fopen("Z:\\proc\\thread-self\\schedstat", "rb")) {
            unsigned long long ns = 0;
            const int read = std::fscanf(f, "%llu", &ns);
            std::fclose(f);
            if (read == 1) return double(ns) * 1e-9;
        }
        schedstat = false;
    }
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME &t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(value(kernel) + value(user)) * 1e-7;
}

// Milliseconds per frame.
struct FrameCost {
    double cpu = -1, drawing = -1, deviceDraw = -1, flip = -1;
    int drawCalls = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The six graphs, each 32 x 32 with an alpha channel and a colour of its own.
std::vector<int> MakeGraphs() {
    std::vector<int> graphs;
    std::vector<uint32_t> pixels(size_t(mapframe::kGraphSize) * mapframe::kGraphSize);
    for (int g = 0; g < mapframe::kGraphs; ++g) {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (i % 7 == 0 ? 0x80000000u : 0xFF000000u) | uint32_t(40 * g) << 16 | uint32_t(i & 255) << 8 | 0x60;
        BASEIMAGE image = {};
        InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        image.width = image.height = mapframe::kGraphSize;
        image.pitch = mapframe::kGraphSize * 4;
        image.pixels = pixels.data();
        graphs.push_back(CreateGraphFromBaseImage(&image, nullptr, 1, nullptr));
    }
    return graphs;
}

// The cost of one frame on the back end that runs; negative times when a graph was not made or a
// blit failed.
FrameCost RunFrames() {
    const std::vector<int> graphs = MakeGraphs();
    for (int g : graphs)
        if (g <= 0) return {};
    const std::vector<mapframe::Quad> frame = mapframe::Quads();
    FrameCost cost;
    double deviceDraw = 0, flip = 0;
    std::vector<double> cpu, drawing;
    for (int i = 0; i < kWarmFrames + g_frames; ++i) {
        const bool measured = i >= kWarmFrames;
        const double cpu0 = ThreadCpuSeconds(), wall0 = Now();
        SetBackgroundColor(i & 255, 64, 128, 255);
        ClearDrawTarget(nullptr);
        for (const mapframe::Quad &q : frame)
            if (BlitGraph(q.x, q.y, graphs[size_t(q.graph)], 1) != 0) return {};
        FlushVertexBatch_Platform(0);
        const double cpu1 = ThreadCpuSeconds(), wall1 = Now();
        cost.drawCalls = g_GraphicsState.drawCount; // the flip starts the count again
        ReadDrawTargetPixel(0, 0);
        const double wall2 = Now();
        FlipScreen();
        Pump();
        if (measured) {
            cpu.push_back(cpu1 - cpu0);
            drawing.push_back(wall1 - wall0);
            deviceDraw += wall2 - wall1;
            flip += Now() - wall2;
        }
    }
    for (int g : graphs) ReleaseHandle(g);
    cost.cpu = Median(cpu) * 1000.0;
    cost.drawing = Median(drawing) * 1000.0;
    cost.deviceDraw = deviceDraw * 1000.0 / g_frames;
    cost.flip = flip * 1000.0 / g_frames;
    return cost;
}

void PrintCost(const char *name, const FrameCost &c) {
    std::printf("%-24s %10.3f ms %14.3f ms %11d %12.1f ms %10.1f ms\n", name, c.cpu, c.drawing, c.drawCalls,
                c.deviceDraw, c.flip);
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1) g_frames = std::max(1, std::atoi(argv[1]));
    // The vertical-blank object of the Direct3D 9 start is made through COM, as the window layer
    // starts it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenBenchWindow(kWidth, kHeight);

    if (StartGraphics(GRAPHICS_SELECT_D3D11, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D11) {
        std::fprintf(stderr, "Direct3D 11 did not start\n");
        return 1;
    }
    const FrameCost d3d11 = RunFrames();
    EndGraphics();

    // Direct3D 11 is not installed now: the start comes to Direct3D 9.
    if (StartGraphics(GRAPHICS_SELECT_D3D9_EX, kWidth, kHeight) != 0 || GetGraphicsApi() != GRAPHICS_API_D3D9) {
        std::fprintf(stderr, "Direct3D 9 did not start\n");
        return 1;
    }
    const FrameCost d3d9 = RunFrames();
    EndGraphics();
    DestroyWindow(g_window);
    CoUninitialize();
    if (d3d11.cpu < 0 || d3d9.cpu < 0) {
        std::fprintf(stderr, "a graph or a blit failed\n");
        return 1;
    }

    std::printf("%d frames of %d tiles and %d sprites, 32 x 32, on %d x %d (after %d unmeasured); per frame:\n",
                g_frames, mapframe::kTiles, mapframe::kSprites, kWidth, kHeight, kWarmFrames);
    std::printf("%-24s %13s %17s %11s %15s %13s\n", "", "drawing CPU", "drawing wall", "draw calls",
                "device drawing", "device flip");
    PrintCost("Direct3D 11 (reference)", d3d11);
    PrintCost("Direct3D 9", d3d9);
    std::printf("ratio Direct3D 9 / Direct3D 11 of the drawing: CPU %.2f  wall %.2f\n", d3d9.cpu / d3d11.cpu,
                d3d9.drawing / d3d11.drawing);
    return 0;
}
