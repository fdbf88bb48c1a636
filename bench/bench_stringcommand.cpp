// The string command's text operations on a 1 MB text (replace, remove, cut the first character
// and the first line, the part before and after a text), each against the same work written with
// std::string, and the database command's cell writes and reads against direct Database access.
// Every pair runs in the same process; the ratios (command time / plain time) are printed at the
// end, as overheads: the yardsticks are plain code, not peers.
#include "data/CommonEvent.h"
#include "data/Database.h"
#include "data/EventCommand.h"
#include "data/VariableStore.h"
#include "interpreter/DatabaseCommands.h"
#include "interpreter/EventInterpreter.h"
#include "interpreter/StringCommand.h"

#include "BenchTimeRatio.h"
#include "GameWriter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A variable is named in a command by a base plus its index: Str(1) is 3000001 for string variable
// 1, and kVar0 + 1 is 2000001 for variable 1 of array 0.
constexpr int32_t Str(int n) { return 3000000 + n; }
constexpr int32_t kVar0 = 2000000;
constexpr size_t kTextBytes = 1 << 20;
// Cuts made in each iteration. Lines are 23 bytes with their newline, so 64 line cuts take 1472
// bytes and 64 character cuts take 64: the text stays near 1 MB throughout.
constexpr int kCuts = 64;
constexpr int kCells = 1000;

// Written only by SetUp; the benchmarks copy it, so each iteration starts from the same text.
std::string g_text;  // 1 MB of lines of words; "needle" once, near the end
EventInterpreter g_interpreter;

// Must run before the benchmarks, which rely on the sizes and contents set here. The store and the
// database are replaced by fresh objects first and filled afterwards; the other order would
// discard the filling.
void SetUp() {
    ResizeCommonEventList(1);
    GetVariableStore() = VariableStore();
    GetVariableStore().variableArrays[0].assign(8, 0);
    GetVariableStore().stringVariables.assign(4, std::string());
    ResetInterpreter(g_interpreter, false);
    static const char *const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n"};
    for (size_t i = 0; g_text.size() < kTextBytes; ++i) g_text += kWords[i % 4];
    // The four words make 23 bytes, and the loop ends at exactly 1048576. The insertion point, 100
    // bytes before the end, falls inside a "delta", so no "beta" or "gamma " is split.
    g_text.insert(g_text.size() - 100, "needle");
    Database &db = GetVariableDatabase();
    db = Database();
    db.kind = kVariableDatabase;
    zvtools::AddDatabaseType(db, "Cells", {{"a"}, {"b"}, {"c"}, {"d"}}, kCells);
}

// The interpreter keeps a pointer to the command, not a copy, so c must live through the call. The
// codes built here are 122 (StringCmd) and 250 (CellCommands); everything but 122 goes to the
// database command.
void Exec(const EventCommand &c) {
    g_interpreter.current = &c;
    if (c.Code() == 122) {
        ExecStringCommand(g_interpreter);
    } else {
        ExecDatabaseCommand(g_interpreter);
    }
}

// The target is string variable 0 in every case. The operation is in the flags from 0x100 upwards;
// source is 0 where the operand is given as text.
EventCommand StringCmd(int32_t flags, int32_t source, std::vector<std::string> texts) {
    EventCommand c;
    c.intArgs = {122, Str(0), flags, source};
    c.stringArgs = std::move(texts);
    return c;
}

std::string &StringVariable(int n) { return GetVariableStore().stringVariables[static_cast<size_t>(n)]; }

// ---- Replace "beta" by "BETA!" ---------------------------------------------------------------------

void BM_Replace_Command(benchmark::State &state) {
    const EventCommand c = StringCmd(0x900, 0, {"beta", "BETA!"});
    for (auto _ : state) {
        // The text is restored inside the timing because the command changes it: a second pass
        // would find no "beta". The plain version copies g_text in its loop too, so both times
        // include that copy.
        StringVariable(0) = g_text;
        Exec(c);
        benchmark::DoNotOptimize(StringVariable(0).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_Replace_Plain(benchmark::State &state) {
    for (auto _ : state) {
        std::string target = g_text, out;
        out.reserve(target.size());
        size_t from = 0;
        // Copies the stretch before each match, then resumes behind it, so nothing is scanned
        // twice. With "alpha beta gamma", at is 6, six bytes are copied, and from becomes 10.
        for (size_t at = target.find("beta"); at != std::string::npos; at = target.find("beta", from)) {
            out.append(target, from, at - from);
            out += "BETA!";
            from = at + 4;
        }
        // The rest after the last match; with no match from is still 0 and this copies the whole
        // text.
        out.append(target, from, std::string::npos);
        target = std::move(out);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

// ---- Remove every "gamma " ---------------------------------------------------------------------------

void BM_Remove_Command(benchmark::State &state) {
    const EventCommand c = StringCmd(0x800, 0, {"gamma "});
    for (auto _ : state) {
        StringVariable(0) = g_text;
        Exec(c);
        benchmark::DoNotOptimize(StringVariable(0).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_Remove_Plain(benchmark::State &state) {
    for (auto _ : state) {
        std::string target = g_text, out;
        out.reserve(target.size());
        size_t from = 0;
        // Same walk as in the replacement, but nothing is written for a match, so the output
        // cannot outgrow the reserved size.
        for (size_t at = target.find("gamma "); at != std::string::npos; at = target.find("gamma ", from)) {
            out.append(target, from, at - from);
            from = at + 6;
        }
        out.append(target, from, std::string::npos);
        target = std::move(out);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

// ---- Cut the first character, and the first line, 64 times ---------------------------------------------

void BM_Cut_Command(benchmark::State &state, int32_t operation) {
    // The text to be cut is in variable 1, given as the source, while variable 0 is the target.
    // The low bit is set only in these cuts, whose source is a variable number; 1 | 0x400 gives
    // 0x401.
    const EventCommand c = StringCmd(1 | operation, Str(1), {});
    for (auto _ : state) {
        StringVariable(1) = g_text;
        for (int i = 0; i < kCuts; ++i) Exec(c);
        benchmark::DoNotOptimize(StringVariable(1).data());
    }
    // Counts the text once per iteration, not once per cut, here and in the plain version.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_Cut_Plain(benchmark::State &state, bool line) {
    for (auto _ : state) {
        std::string source = g_text, target;
        for (int i = 0; i < kCuts; ++i) {
            const size_t n = line ? source.find('\n') : 1;
            target = source.substr(0, n);
            // The newline is erased with its line but not put into target: for the first line n is
            // 22 and 23 bytes go. Without a newline n is npos and everything is erased; adding 1
            // would wrap to 0 and erase nothing.
            source.erase(0, n == std::string::npos ? n : n + (line ? 1 : 0));
        }
        benchmark::DoNotOptimize(source.data());
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

// ---- The part before and after "needle" ---------------------------------------------------------------

void BM_Part_Command(benchmark::State &state, int32_t operation) {
    const EventCommand c = StringCmd(operation, 0, {"needle"});
    for (auto _ : state) {
        StringVariable(0) = g_text;
        Exec(c);
        benchmark::DoNotOptimize(StringVariable(0).data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

void BM_Part_Plain(benchmark::State &state, bool before) {
    for (auto _ : state) {
        std::string target = g_text;
        const size_t at = target.find("needle");
        // Relies on SetUp having inserted "needle". It stands at 1048476, so the part before is
        // almost the whole text and the part after is 100 bytes, though both searches cross nearly
        // all of it.
        target = before ? target.substr(0, at) : target.substr(at + 6);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextBytes));
}

// ---- Database cells: write a value into each cell, then read each into a variable -----------------------

std::vector<EventCommand> CellCommands(int mode) {
    std::vector<EventCommand> commands;
    // For d = 5 the write is {250, 0, 5, 1, 0, 5} and the read {250, 0, 5, 1, 0x1010, 2000001}.
    for (int d = 0; d < kCells; ++d) {
        EventCommand c;
        // Write: the literal d into field d % 4; read: that field into variable 1, added.
        c.intArgs = {250, 0, d, d % 4, mode << 12 | (mode == 1 ? 1 << 4 : 0), mode == 0 ? d : kVar0 + 1};
        commands.push_back(c);
    }
    return commands;
}

void BM_Cells_Command(benchmark::State &state) {
    // Built outside the loop, so only execution is timed; the vectors also keep the commands alive
    // while the interpreter points at them.
    const std::vector<EventCommand> writes = CellCommands(0), reads = CellCommands(1);
    for (auto _ : state) {
        for (const EventCommand &c : writes) Exec(c);
        for (const EventCommand &c : reads) Exec(c);
        benchmark::DoNotOptimize(GetVariableStore().variableArrays[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCells);
}

void BM_Cells_Plain(benchmark::State &state) {
    Database &db = GetVariableDatabase();
    // The same variable that the read commands name as kVar0 + 1. The reference stays valid
    // because nothing in the loop resizes the array.
    int32_t &sum = GetVariableStore().variableArrays[0][1];
    for (auto _ : state) {
        for (int d = 0; d < kCells; ++d) db.SetDatabaseInt(0, d, d % 4, d);
        for (int d = 0; d < kCells; ++d) sum += db.GetDatabaseInt(0, d, d % 4);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kCells);
}

BENCHMARK(BM_Replace_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replace_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Remove_Plain)->Unit(benchmark::kMillisecond);
// The label becomes part of the benchmark's name, and the value after it is passed as the last
// argument: 0x400 cuts a character, 0x300 a line. The plain partner gets the matching bool.
BENCHMARK_CAPTURE(BM_Cut_Command, Character, 0x400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cut_Plain, Character, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cut_Command, Line, 0x300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cut_Plain, Line, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Part_Command, Before, 0xA00)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Part_Plain, Before, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Part_Command, After, 0xB00)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Part_Plain, After, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cells_Command);
BENCHMARK(BM_Cells_Plain);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SetUp();
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must equal the registered ones, with "/label" for captured cases. They carry no
    // min_time suffix because these benchmarks set no minimum time.
    reporter.PrintRatio("replace / std::string", "BM_Replace_Command", "BM_Replace_Plain", true);
    reporter.PrintRatio("remove / std::string", "BM_Remove_Command", "BM_Remove_Plain", true);
    reporter.PrintRatio("cut first character / std::string", "BM_Cut_Command/Character", "BM_Cut_Plain/Character", true);
    reporter.PrintRatio("cut first line / std::string", "BM_Cut_Command/Line", "BM_Cut_Plain/Line", true);
    reporter.PrintRatio("before / std::string", "BM_Part_Command/Before", "BM_Part_Plain/Before", true);
    reporter.PrintRatio("after / std::string", "BM_Part_Command/After", "BM_Part_Plain/After", true);
    reporter.PrintRatio("cell writes and reads / Database", "BM_Cells_Command", "BM_Cells_Plain", true);
    return 0;
}
