// A common event's per-frame work run interpreted, compiled, and written as plain C++ over the
// same variables: a counted loop whose body adds, multiplies, takes a remainder, branches on it
// (two cases, an else), breaks when it is done and passes over a run of comments. The ratios are
// printed at the end (run time / plain time, and interpreted / compiled).
#include "data/CommonEvent.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"
#include "interpreter/CommonEventCompiler.h"
#include "interpreter/EventInterpreter.h"

#include "BenchTimeRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t Var(int n) { return 2000000 + n; }
constexpr int32_t kSelf0 = 1600000;
constexpr int kPasses = 2000;
int32_t Flags(int assign, int calc) { return assign << 8 | calc << 12; }

EventCommand Cmd(int32_t code, std::vector<int32_t> args = {}, int indent = 0) {
    EventCommand c;
    c.intArgs = {code};
    c.intArgs.insert(c.intArgs.end(), args.begin(), args.end());
    c.indent = static_cast<uint8_t>(indent);
    return c;
}

// The workload: v1 .. v5 normal variables, self variable 0 the pass counter.
const CommandList kWorkload = {
    Cmd(121, {kSelf0, 0, 0, 0}),
    Cmd(179, {kPasses + 1}),
    Cmd(121, {kSelf0, 1, 0, Flags(1, 0)}, 1),              // self0 += 1
    Cmd(121, {Var(1), kSelf0, 3, Flags(0, 2)}, 1),         // v1 = self0 * 3
    Cmd(121, {Var(2), Var(1), 7, Flags(0, 4)}, 1),         // v2 = v1 % 7
    Cmd(103, {}, 1), Cmd(103, {}, 1), Cmd(103, {}, 1),
    Cmd(111, {2, Var(2), 0, 2 | 0x10, Var(2), 3, 2 | 0x10}, 1),  // v2 == 0, v2 == 3
    Cmd(401, {1}, 1), Cmd(121, {Var(3), 1, 0, Flags(1, 0)}, 2),  // v3 += 1
    Cmd(401, {2}, 1), Cmd(121, {Var(4), Var(1), 0, Flags(2, 0)}, 2),  // v4 -= v1
    Cmd(420, {0}, 1), Cmd(121, {Var(5), Var(2), 0, Flags(1, 0)}, 2),  // v5 += v2
    Cmd(499, {}, 1),
    Cmd(111, {1, kSelf0, kPasses, 1 | 0x10}, 1),             // self0 >= passes: break
    Cmd(401, {1}, 1), Cmd(171, {}, 2), Cmd(499, {}, 1),
    Cmd(498),
    Cmd(-1)};

CommandList g_interpreted, g_compiled;

void SetUp() {
    ResizeCommonEventList(1);
    GetVariableStore() = VariableStore();
    GetVariableStore().variableArrays[0].assign(8, 0);
    g_interpreted = kWorkload;
    GetCommonEventList()[0].commands = kWorkload;
    CompileCommonEvents();
    g_compiled = GetCommonEventList()[0].commands;
}

void BM_Run(benchmark::State &state, const CommandList *list) {
    EventInterpreter interpreter;
    for (auto _ : state) {
        GetVariableStore().variableArrays[0].assign(8, 0);
        ResetInterpreter(interpreter, false);
        StartInterpreter(interpreter, *list, -1, 0);
        GetSceneControl().sceneMode = 1;
        GetSceneControl().commandsThisFrame = 0;
        RunInterpreter(interpreter);
        benchmark::DoNotOptimize(GetVariableStore().variableArrays[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}

// The same work in plain C++ on the same variables.
void BM_Plain(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<int32_t> &v = GetVariableStore().variableArrays[0];
        v.assign(8, 0);
        int32_t &self0 = GetVariableStore().commonSelfInts[0][0];
        self0 = 0;
        for (int pass = 0; pass <= kPasses; ++pass) {
            benchmark::ClobberMemory();
            self0 += 1;
            v[1] = self0 * 3;
            v[2] = v[1] % 7;
            if (v[2] == 0) {
                v[3] += 1;
            } else if (v[2] == 3) {
                v[4] -= v[1];
            } else {
                v[5] += v[2];
            }
            if (self0 >= kPasses) break;
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}

BENCHMARK_CAPTURE(BM_Run, Interpreted, &g_interpreted);
BENCHMARK_CAPTURE(BM_Run, Compiled, &g_compiled);
BENCHMARK(BM_Plain);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SetUp();
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("interpreted / plain C++", "BM_Run/Interpreted", "BM_Plain", true);
    reporter.PrintRatio("compiled / plain C++", "BM_Run/Compiled", "BM_Plain", true);
    reporter.PrintRatio("interpreted / compiled", "BM_Run/Interpreted", "BM_Run/Compiled");
    return 0;
}
