// The variable command's cost per operation, interpreted and in its full fast form (compiled
// information filled as the common-event compiler would), against the same arithmetic written
// directly in C++ with the interpreted form's 64-bit saturation, over the same variables. The
// ratios are printed at the end (command time / plain time).
#include "data/CommonEvent.h"
#include "data/EventCommand.h"
#include "data/VariableStore.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/VariableCommand.h"

#include "BenchTimeRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t Var(int n) { return 2000000 + n; }
int32_t Flags(int assign, int calc) { return (assign << 8) | (calc << 12); }

// The operations: (target, a, b, assignment, calculation) over variables 0..7.
struct Op {
    int target, a, b, assign, calc;
};
const Op kOps[] = {
    {0, 1, 2, 1, 2},  // v0 += v1 * v2
    {3, 0, 4, 0, 1},  // v3 = v0 - v4
    {5, 3, 6, 2, 3},  // v5 -= v3 / v6
    {7, 5, 1, 6, 0},  // v7 = max(v7, v5 + v1)
    {4, 7, 2, 7, 4},  // v4 = min(v4, v7 % v2)
    {6, 4, 1, 3, 5},  // v6 *= v4 & v1
    {1, 6, 3, 1, 0},  // v1 += v6 + v3
    {2, 1, 5, 0, 1},  // v2 = v1 - v5
};
constexpr int kRounds = 1000;

std::vector<EventCommand> g_interpreted, g_compiled;
EventInterpreter g_interpreter;

void SetUp() {
    ResizeCommonEventList(1);
    GetVariableStore() = VariableStore();
    GetVariableStore().variableArrays[0].assign(8, 3);
    ResetInterpreter(g_interpreter, false);
    for (const Op &op : kOps) {
        EventCommand c;
        c.intArgs = {121, Var(op.target), Var(op.a), Var(op.b), Flags(op.assign, op.calc)};
        g_interpreted.push_back(c);
        c.jumpTargets = {1, op.assign, op.calc, 0, 0, 0, 0, 0};
        for (int id : {op.target, op.a, op.b}) {
            CompiledOperand o;
            o.variable = IntVariableBinding(Var(id), -1);
            c.operandRefs.push_back(o);
        }
        g_compiled.push_back(c);
    }
}

void Reset() { GetVariableStore().variableArrays[0].assign(8, 3); }

void BM_Command(benchmark::State &state, const std::vector<EventCommand> *commands) {
    for (auto _ : state) {
        Reset();
        for (int round = 0; round < kRounds; ++round)
            for (const EventCommand &c : *commands) {
                g_interpreter.current = &c;
                ExecVariableCommand(g_interpreter);
            }
        benchmark::DoNotOptimize(GetVariableStore().variableArrays[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kRounds * static_cast<int64_t>(commands->size()));
}

int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::max<int64_t>(-2000000000, std::min<int64_t>(2000000000, v))); }

// The same operations in plain C++ with 64-bit saturation.
void BM_Plain(benchmark::State &state) {
    for (auto _ : state) {
        Reset();
        std::vector<int32_t> &v = GetVariableStore().variableArrays[0];
        for (int round = 0; round < kRounds; ++round) {
            benchmark::ClobberMemory();  // the variables are read again in each round
            v[0] = Saturate(int64_t(v[0]) + Saturate(int64_t(v[1]) * v[2]));
            v[3] = Saturate(int64_t(v[0]) - v[4]);
            v[5] = Saturate(int64_t(v[5]) - int64_t(v[3]) / (v[6] == 0 ? 1 : v[6]));
            v[7] = std::max(v[7], Saturate(int64_t(v[5]) + v[1]));
            v[4] = std::min(v[4], static_cast<int32_t>(int64_t(v[7]) % (v[2] == 0 ? 1 : v[2])));
            v[6] = Saturate(int64_t(v[6]) * (v[4] & v[1]));
            v[1] = Saturate(int64_t(v[1]) + Saturate(int64_t(v[6]) + v[3]));
            v[2] = Saturate(int64_t(v[1]) - v[5]);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kRounds * static_cast<int64_t>(sizeof kOps / sizeof kOps[0]));
}

BENCHMARK_CAPTURE(BM_Command, Interpreted, &g_interpreted);
BENCHMARK_CAPTURE(BM_Command, Fast, &g_compiled);
BENCHMARK(BM_Plain);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SetUp();
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("interpreted / plain C++", "BM_Command/Interpreted", "BM_Plain", true);
    reporter.PrintRatio("fast form / plain C++", "BM_Command/Fast", "BM_Plain", true);
    reporter.PrintRatio("interpreted / fast form", "BM_Command/Interpreted", "BM_Command/Fast");
    return 0;
}
