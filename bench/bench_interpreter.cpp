// The event interpreter's cost per command for conditions, loops and jumps, each against the same
// logic written in plain C++ over the same variables; and the control-code expansion of a plain
// text and of a text with codes against a memchr scan and copy of the same bytes. Both yardsticks
// are bare loops, not peers: the figures printed at the end are overheads (interpreter processor
// time / plain time; expansion speed / scan-and-copy speed). The texts are message-sized, as the
// commands expand them.
#include "data/CommonEvent.h"
#include "data/EventCommand.h"
#include "data/SceneControl.h"
#include "data/VariableStore.h"
#include "interpreter/CommandDispatch.h"
#include "interpreter/ControlCodes.h"
#include "interpreter/EventInterpreter.h"

#include "BenchTimeRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPasses = 20000;

EventCommand Cmd(int32_t code, std::vector<int32_t> args = {}, int indent = 0, std::vector<std::string> texts = {}) {
    EventCommand c;
    c.intArgs = {code};
    c.intArgs.insert(c.intArgs.end(), args.begin(), args.end());
    c.indent = static_cast<uint8_t>(indent);
    c.stringArgs = std::move(texts);
    return c;
}

constexpr int32_t Var(int n) { return 2000000 + n; }

// A counted loop of kPasses passes around a branch on two variables.
CommandList ConditionList() {
    return {Cmd(179, {kPasses}),
            Cmd(111, {2, Var(1), Var(2), 0, Var(3), 7, 2 | 0x10}, 1),
            Cmd(401, {1}, 1),
            Cmd(103, {}, 2),
            Cmd(401, {2}, 1),
            Cmd(103, {}, 2),
            Cmd(401, {0}, 1),
            Cmd(103, {}, 2),
            Cmd(499, {}, 1),
            Cmd(498),
            Cmd(-1)};
}

// Nested loops: an endless outer loop left by a break, an inner counted loop with a continue.
CommandList LoopList() {
    return {Cmd(179, {kPasses / 8}),
            Cmd(170, {}, 1),
            Cmd(179, {4}, 2),
            Cmd(176, {}, 3),
            Cmd(498, {}, 2),
            Cmd(171, {}, 2),
            Cmd(498, {}, 1),
            Cmd(498),
            Cmd(-1)};
}

// A jump forward over two comments and a jump back, in each pass.
CommandList JumpList() {
    return {Cmd(179, {kPasses / 2}),
            Cmd(213, {}, 1, {"ahead"}),
            Cmd(103, {}, 1),
            Cmd(103, {}, 1),
            Cmd(212, {}, 1, {"back"}),
            Cmd(213, {}, 1, {"end"}),
            Cmd(212, {}, 1, {"ahead"}),
            Cmd(213, {}, 1, {"back"}),
            Cmd(212, {}, 1, {"end"}),
            Cmd(498),
            Cmd(-1)};
}

// The same jumps in an event of kLongListCommands commands: the rest of the list (comments after
// the loop) is what a label lookup must not cost again at every jump.
constexpr int kLongListCommands = 4000;
CommandList LongJumpList() {
    CommandList list = JumpList();
    list.insert(list.end() - 1, static_cast<size_t>(kLongListCommands) - list.size(), Cmd(103));
    return list;
}

struct Workload {
    CommandList list;
    int64_t commands = 0;  // commands one run executes
};

Workload g_conditions, g_loops, g_jumps, g_longJumps;

EventInterpreter g_interpreter;

// One run of the list to its end in one frame; the commands it counted.
int64_t RunList(const CommandList &list) {
    StartInterpreter(g_interpreter, list, -1, 0);
    SceneControl &control = GetSceneControl();
    control.commandsThisFrame = 0;
    RunInterpreter(g_interpreter);
    return control.commandsThisFrame;
}

void SetUp() {
    ResizeCommonEventList(1);
    GetVariableStore() = VariableStore();
    GetVariableStore().variableArrays[0].assign(16, 0);
    GetVariableStore().variableArrays[0][1] = 3;
    GetVariableStore().variableArrays[0][2] = 5;
    GetVariableStore().variableArrays[0][3] = 7;
    GetSceneControl().sceneMode = 1;
    ResetInterpreter(g_interpreter, false);
    const std::pair<Workload *, CommandList (*)()> workloads[] = {
        {&g_conditions, ConditionList}, {&g_loops, LoopList}, {&g_jumps, JumpList}, {&g_longJumps, LongJumpList}};
    for (const auto &[w, make] : workloads) {
        w->list = make();
        w->commands = RunList(w->list);
    }
}

void BM_Interpreter(benchmark::State &state, Workload *w) {
    for (auto _ : state) benchmark::DoNotOptimize(RunList(w->list));
    state.SetItemsProcessed(state.iterations() * w->commands);
}

// The same logic in plain C++ over the variable array.
void BM_PlainConditions(benchmark::State &state) {
    std::vector<int32_t> &v = GetVariableStore().variableArrays[0];
    for (auto _ : state) {
        int32_t slot = 0, taken = 0;
        for (int pass = 0; pass < kPasses; ++pass) {
            benchmark::ClobberMemory();  // the variables are read again in each pass
            slot = v[1] > v[2] ? 1 : v[3] == 7 ? 2 : 0;
            taken += slot;
        }
        benchmark::DoNotOptimize(taken);
    }
    state.SetItemsProcessed(state.iterations() * g_conditions.commands);
}

void BM_PlainLoops(benchmark::State &state) {
    for (auto _ : state) {
        int32_t count = 0;
        for (int pass = 0; pass < kPasses / 8; ++pass) {
            for (;;) {
                for (int inner = 0; inner < 4; ++inner) {
                    benchmark::DoNotOptimize(count);
                    ++count;
                    continue;
                }
                break;
            }
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * g_loops.commands);
}

void BM_PlainJumps(benchmark::State &state) {
    for (auto _ : state) {
        int32_t steps = 0;
        for (int pass = 0; pass < kPasses / 2; ++pass) {
            goto ahead;
        back:
            benchmark::DoNotOptimize(steps);
            ++steps;
            goto end;
        ahead:
            benchmark::DoNotOptimize(steps);
            ++steps;
            goto back;
        end:;
        }
        benchmark::DoNotOptimize(steps);
    }
    state.SetItemsProcessed(state.iterations() * g_jumps.commands);
}

BENCHMARK_CAPTURE(BM_Interpreter, Conditions, &g_conditions);
BENCHMARK(BM_PlainConditions);
BENCHMARK_CAPTURE(BM_Interpreter, Loops, &g_loops);
BENCHMARK(BM_PlainLoops);
BENCHMARK_CAPTURE(BM_Interpreter, Jumps, &g_jumps);
BENCHMARK(BM_PlainJumps);
BENCHMARK_CAPTURE(BM_Interpreter, LongJumps, &g_longJumps);

// ---- Expansion ----------------------------------------------------------------------------------

// 256 messages of about 256 bytes each, of Japanese and ASCII text; the coded ones have a code in
// every 40 bytes or so.
std::vector<std::string> g_plainTexts, g_codedTexts;
int64_t g_plainBytes = 0, g_codedBytes = 0;

void MakeTexts() {
    const std::string words[] = {"こんにちは、", "Hello there. ", "旅人よ ", "the gate is open, ", "勇者", " and "};
    const std::string codes[] = {"\\v[3]", "\\c[2]", "\\E", "<C>", "\\s[1]", "\\f[24]", "\\sys[9]", "\\."};
    size_t k = 0;
    for (int message = 0; message < 256; ++message) {
        std::string plain, coded;
        while (plain.size() < 256) {
            plain += words[k % 6];
            coded += words[k % 6];
            if (k % 3 == 2) coded += codes[(k / 3) % 8];
            ++k;
        }
        g_plainBytes += static_cast<int64_t>(plain.size());
        g_codedBytes += static_cast<int64_t>(coded.size());
        g_plainTexts.push_back(plain);
        g_codedTexts.push_back(coded);
    }
    GetVariableStore().stringVariables = {"", "Hero"};
}

// The reference: the scan a text with no codes needs (memchr for the backslash) and a copy.
std::string ScanAndCopy(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    const char *p = text.data(), *end = p + text.size();
    while (p < end) {
        const char *hit = static_cast<const char *>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
        const char *stop = hit ? hit + 1 : end;
        out.append(p, stop);
        p = stop;
    }
    return out;
}

void BM_Expand(benchmark::State &state, const std::vector<std::string> *texts) {
    const ControlCodeContext context{-1, 0, 0};
    for (auto _ : state)
        for (const std::string &text : *texts) benchmark::DoNotOptimize(ExpandControlCodes(text, context, false));
    state.SetBytesProcessed(state.iterations() * (texts == &g_plainTexts ? g_plainBytes : g_codedBytes));
}

void BM_ScanAndCopy(benchmark::State &state, const std::vector<std::string> *texts) {
    for (auto _ : state)
        for (const std::string &text : *texts) benchmark::DoNotOptimize(ScanAndCopy(text));
    state.SetBytesProcessed(state.iterations() * (texts == &g_plainTexts ? g_plainBytes : g_codedBytes));
}

BENCHMARK_CAPTURE(BM_Expand, Plain, &g_plainTexts);
BENCHMARK_CAPTURE(BM_ScanAndCopy, Plain, &g_plainTexts);
BENCHMARK_CAPTURE(BM_Expand, Coded, &g_codedTexts);
BENCHMARK_CAPTURE(BM_ScanAndCopy, Coded, &g_codedTexts);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SetUp();
    MakeTexts();
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Case {
        const char *name, *ours, *plain;
        const Workload *w;
    } cases[] = {{"conditions", "BM_Interpreter/Conditions", "BM_PlainConditions", &g_conditions},
                 {"loops", "BM_Interpreter/Loops", "BM_PlainLoops", &g_loops},
                 {"jumps", "BM_Interpreter/Jumps", "BM_PlainJumps", &g_jumps},
                 {"long jumps", "BM_Interpreter/LongJumps", "BM_PlainJumps", &g_longJumps}};
    for (const Case &c : cases) {
        const double ours = reporter.seconds[c.ours], plain = reporter.seconds[c.plain];
        if (ours <= 0 || plain <= 0) continue;
        const double n = static_cast<double>(c.w->commands);
        std::printf("%-10s %8lld commands: %6.2f ns per command, plain C++ %6.2f ns; overhead against a bare loop %.1f\n", c.name,
                    static_cast<long long>(c.w->commands), ours / n * 1e9, plain / n * 1e9, ours / plain);
    }
    for (const char *kind : {"Plain", "Coded"}) {
        const double ours = reporter.seconds[std::string("BM_Expand/") + kind];
        const double scan = reporter.seconds[std::string("BM_ScanAndCopy/") + kind];
        if (ours <= 0 || scan <= 0) continue;
        const double mb = static_cast<double>(kind[0] == 'P' ? g_plainBytes : g_codedBytes) / 1e6;
        std::printf("expansion %-6s %7.1f MB/s, memchr scan and copy %7.1f MB/s; overhead against a bare loop %.2f\n", kind, mb / ours,
                    mb / scan, scan / ours);
    }
    benchmark::Shutdown();
    return 0;
}
