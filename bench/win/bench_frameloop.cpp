// The game scene's frame loop on the media layer's clocks, wait and message pump, with its window
// open: 600 frames of an empty frame (pacing alone) and of a frame with 4 ms of work. Prints the
// mean frame interval, the 99th percentile of its deviation from 16.65 ms (all frames, and from the
// third second on, when the precise pacing runs), and the CPU time per frame; and the same for a
// reference loop in the same process that pumps with PeekMessage and sleeps 1 ms until 16.65 ms
// have passed. Frame intervals are taken between the frame starts the pacing sets.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "MdChar.h"
#include "MdSystem.h"
#include "app/FrameLoop.h"
#include "app/GameScene.h"
#include "app/MediaFrameClock.h"
#include "app/StartupState.h"
#include "app/SubsystemSteps.h"
#include "data/SceneControl.h"

namespace {

constexpr int kFrames = 600;
constexpr double kTargetUs = 16650.0;

std::vector<uint64_t> g_starts;
std::vector<int> g_rates;
double g_workMs = 0;

uint64_t CpuTime100ns() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME &t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

void Busy(double ms) {
    const uint64_t end = GetSystemMicroseconds() + static_cast<uint64_t>(ms * 1000);
    while (GetSystemMicroseconds() < end) {
    }
}

// The scene the loop runs (the frame's first update reaches it through this).
GameScene *g_scene = nullptr;

void RecordFrame() {
    g_starts.push_back(g_scene->timing.frameStartMicros);
    g_rates.push_back(GetFrameRateState().measuredRate);
    Busy(g_workMs);
    if (static_cast<int>(g_starts.size()) >= kFrames + 1) GetSceneControl().sceneMode = -1;
}

struct Result {
    double meanMs, p99DeviationMs, p99SteadyMs, medianSteadyMs, cpuMsPerFrame;
};

Result Summarise(const std::vector<uint64_t> &starts, uint64_t cpu) {
    std::vector<double> intervals, deviations, steady;
    for (size_t i = 1; i < starts.size(); ++i) {
        const double us = double(starts[i] - starts[i - 1]);
        intervals.push_back(us);
        deviations.push_back(std::fabs(us - kTargetUs));
        if (i > 120) steady.push_back(std::fabs(us - kTargetUs));
    }
    auto quantile = [](std::vector<double> v, double q) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(v.size() * q)) - 1)];
    };
    auto p99 = [&quantile](const std::vector<double> &v) { return quantile(v, 0.99); };
    double sum = 0;
    for (double v : intervals) sum += v;
    return {sum / intervals.size() / 1000.0, p99(deviations) / 1000.0, p99(steady) / 1000.0,
            quantile(steady, 0.5) / 1000.0, double(cpu) / 10000.0 / kFrames};
}

Result RunSceneLoop(double workMs) {
    g_starts.clear();
    g_workMs = workMs;
    GetFrameRateState() = FrameRateState();
    GetSceneControl().sceneMode = 1;
    GameScene scene;
    ConstructScene(scene);
    g_scene = &scene;
    const uint64_t cpu0 = CpuTime100ns();
    g_rates.clear();
    RunCurrentScene(scene);
    const uint64_t cpu = CpuTime100ns() - cpu0;
    int coarse = 0;
    for (size_t i = 120; i < g_rates.size(); ++i) coarse += g_rates[i] < kPrecisePacingRate ? 1 : 0;
    std::vector<double> worst;
    for (size_t i = 121; i < g_starts.size(); ++i) worst.push_back(double(g_starts[i] - g_starts[i - 1]) / 1000.0);
    std::sort(worst.begin(), worst.end());
    std::printf("   frames from 120 on the coarse path: %d; intervals min %.3f median %.3f max %.3f ms\n", coarse,
                worst.front(), worst[worst.size() / 2], worst.back());
    return Summarise(g_starts, cpu);
}

Result RunReferenceLoop(double workMs) {
    std::vector<uint64_t> starts;
    const uint64_t cpu0 = CpuTime100ns();
    uint64_t frameStart = GetSystemMicroseconds();
    for (int i = 0; i <= kFrames; ++i) {
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (GetSystemMicroseconds() - frameStart >= static_cast<uint64_t>(kTargetUs)) break;
            Sleep(1);
        }
        frameStart = GetSystemMicroseconds();
        starts.push_back(frameStart);
        Busy(workMs);
    }
    return Summarise(starts, CpuTime100ns() - cpu0);
}

void Print(const char *name, const Result &r) {
    std::printf("%-28s mean %7.3f ms  p99 |dev| %7.3f ms  (from frame 120: p99 %6.3f, median %6.3f ms)  CPU %6.3f ms/frame\n",
                name, r.meanMs, r.p99DeviationMs, r.p99SteadyMs, r.medianSteadyMs, r.cpuMsPerFrame);
}

}  // namespace

int main() {
    SetCharCodeFormat(65001);
    if (StartMediaLibrary() != 0) {
        std::printf("the media layer did not start\n");
        return 1;
    }
    SetFrameClock(&MediaLayerFrameClock());
    GetStartupState().tickStep = 1;
    g_SubsystemSteps.updateMapFrame = RecordFrame;

    for (double work : {0.0, 4.0}) {
        std::printf("-- %d frames, %.0f ms of work a frame\n", kFrames, work);
        const Result ours = RunSceneLoop(work);
        const Result reference = RunReferenceLoop(work);
        Print("frame loop", ours);
        Print("reference (Sleep(1) loop)", reference);
        std::printf("ratios ours/reference: mean %.3f  p99 deviation (from frame 120) %.2f  CPU %.2f\n",
                    ours.meanMs / reference.meanMs,
                    reference.p99SteadyMs > 0 ? ours.p99SteadyMs / reference.p99SteadyMs : 0.0,
                    reference.cpuMsPerFrame > 0 ? ours.cpuMsPerFrame / reference.cpuMsPerFrame : 0.0);
    }
    EndMediaLibrary();
    return 0;
}
