// Variable access by ID over a mix of ID ranges, against plain reads and writes of an int array
// of the same size (the storage itself), and loading a database of 10,000 rows against reading
// its bytes from disk. The ratios are printed at the end.
#include "GameWriter.h"
#include "data/CommonEvent.h"
#include "data/DataServices.h"
#include "data/Database.h"
#include "data/VariableStore.h"

#include "BenchTimeRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These globals are the only input of the benchmarks below. SetUpGame fills the first three and
// WriteLargeDatabase sets g_folder, so main has to call both before it runs the benchmarks.
// g_indexes gets one entry per ID, which makes one iteration of a plain benchmark and one of a
// store benchmark the same number of accesses.
std::vector<int32_t> g_ids;     // the mix of variable IDs
std::vector<size_t> g_indexes;  // the same number of indexes into g_plain
std::vector<int32_t> g_plain;   // the reference storage
std::string g_folder;

void SetUpGame() {
    Database &system = GetSystemDatabase();
    system.kind = kSystemDatabase;
    // The row counts match the ranges picked below: 5,000 rows in type 14 for cases 2 and 7, and
    // 1,000 rows in each of the nine types 15 to 23 for the nine groups of case 3.
    for (int t = 0; t < 24; ++t)
        zvtools::AddDatabaseType(system, "S", {{"V", false, 0}, {"T", true, 0}}, t == 14 ? 5000 : t >= 15 ? 1000 : 10);
    zvtools::AddDatabaseType(GetUserDatabase(), "U", {{"N", true, 0}, {"A", false, 1}, {"B", false, 2}}, 500);
    GetUserDatabase().kind = kUserDatabase;
    zvtools::AddDatabaseType(GetVariableDatabase(), "V", {{"A", false, 1}, {"N", true, 0}, {"B", false, 2}}, 500);
    ResizeCommonEventList(200);
    GetVariableStore() = VariableStore();

    struct Host : VariableHost {
        int CurrentMapNumber() override { return 1; }
    };
    // Static, because the store is given its address and the benchmarks run after this function
    // has returned.
    static Host host;
    SetVariableHost(&host);

    // The fixed seed gives the same mix on every run of a build, so that results can be compared.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    // 4,096 IDs make 512 of each kind. The kinds alternate, so neighbouring accesses fall in
    // different ranges.
    for (int i = 0; i < 4096; ++i) {
        int32_t id = 0;
        switch (i % 8) {
        case 0: id = pick(1000000); break;                                            // literal
        case 1: id = 1000000 + pick(100) * 10 + pick(10); break;                      // map self variable
        case 2: id = 2000000 + pick(5000); break;                                     // normal variable
        case 3: id = 2000000 + (1 + pick(9)) * 100000 + pick(1000); break;            // reserve variable
        // The factor runs from 1 to 9, never 0, which would land in the range of case 2. Picks of
        // 3 and 25 give 2000000 + 4 * 100000 + 25 = 2400025.
        case 4: id = 15000000 + pick(200) * 100 + 10 + pick(90); break;               // common self int
        // The last two digits run from 10 to 99, and the 200 events are those made by
        // ResizeCommonEventList above.
        case 5: id = 1000000000 + pick(500) * 100 + 1 + pick(2); break;               // user database int
        // Row times 100 plus the field. Field 0 of this type is the string N, so only fields 1 and
        // 2 are picked: row 12, field 2 is 1000001202.
        case 6: id = 1100000000 + pick(500) * 100 + (pick(2) ? 0 : 2); break;         // variable database int
        // Here the string is field 1, so the choice is between 0 and 2.
        case 7: id = 1300000000 + 14 * 1000000 + pick(5000) * 100; break;             // system database int
        }
        g_ids.push_back(id);
    }
    // Every map self variable exists (written once), as in a running game.
    for (int32_t id : g_ids)
        if (id >= 1000000 && id < 1500000) GetVariableStore().WriteIntVariable(id, 1);
    g_plain.assign(5000 * 10, 0);
    for (size_t i = 0; i < g_ids.size(); ++i) g_indexes.push_back(static_cast<size_t>(rng()) % g_plain.size());
}

// The sum is handed to DoNotOptimize after the loop; without that use the compiler could drop the
// reads.
void BM_PlainIntReads(benchmark::State &state) {
    int64_t sum = 0;
    for (auto _ : state)
        for (size_t i : g_indexes) sum += g_plain[i];
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_indexes.size()));
}
BENCHMARK(BM_PlainIntReads);

void BM_ReadIntVariable(benchmark::State &state) {
    VariableStore &store = GetVariableStore();
    int64_t sum = 0;
    for (auto _ : state)
        for (int32_t id : g_ids) sum += store.ReadIntVariable(id);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_ids.size()));
}
BENCHMARK(BM_ReadIntVariable);

void BM_PlainIntWrites(benchmark::State &state) {
    int32_t v = 0;
    for (auto _ : state)
        for (size_t i : g_indexes) g_plain[i] = ++v;
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_indexes.size()));
}
BENCHMARK(BM_PlainIntWrites);

// Works on the same store as the read benchmark and leaves its values there. The literals of case
// 0 are passed to the write too, so the rate includes those calls.
void BM_WriteIntVariable(benchmark::State &state) {
    VariableStore &store = GetVariableStore();
    int32_t v = 0;
    for (auto _ : state)
        for (int32_t id : g_ids) store.WriteIntVariable(id, ++v);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_ids.size()));
}
BENCHMARK(BM_WriteIntVariable);

// ---- Loading a database of 10,000 rows -----------------------------------------------------

void WriteLargeDatabase() {
    // The trailing slash matters, as file names are appended to this string directly.
    g_folder = (fs::temp_directory_path() / "zv_bench_db/").string();
    Database db;
    db.kind = kUserDatabase;
    zvtools::AddDatabaseType(db, "Big",
                             {{"Name", true, 0}, {"A", false, 1}, {"B", false, 2}, {"C", false, 3}, {"Note", true, 0}},
                             10000);
    for (int r = 0; r < 10000; ++r) {
        // Fields 0 and 4 are the type's two string fields. Each row gets its own text, so the file
        // holds 10,000 different names and notes.
        db.SetDatabaseString(0, r, 0, "Row name " + std::to_string(r));
        db.SetDatabaseString(0, r, 4, "A longer note for row " + std::to_string(r));
        db.defs[0].dataNames[static_cast<size_t>(r)] = "Data " + std::to_string(r);
    }
    zvtools::DatabaseFileOptions o;
    o.file.scramble = true;
    o.file.seeds = {{1, 2, 3}};
    zvtools::WriteBytesToFile(g_folder + "BasicData/Big.dat", zvtools::BuildDatabaseDat(db, o));
    zvtools::WriteBytesToFile(g_folder + "BasicData/Big.project", zvtools::BuildDatabaseProject(db));
}

void BM_ReadDatabaseBytes(benchmark::State &state) {
    std::vector<uint8_t> a, b;
    for (auto _ : state) {
        ReadLooseFile(g_folder + "BasicData/Big.dat", a);
        ReadLooseFile(g_folder + "BasicData/Big.project", b);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_ReadDatabaseBytes)->Unit(benchmark::kMillisecond);

void BM_LoadDatabase10000Rows(benchmark::State &state) {
    // LoadDatabase is given a name relative to this folder and without an extension, while the
    // byte benchmark opens both files by full path.
    SetDataFolderText(g_folder);
    for (auto _ : state) {
        // A new Database for each iteration, so its construction and destruction are part of the
        // measured time.
        Database db;
        db.kind = kUserDatabase;
        // The row count is checked as well, so that a load which succeeds with fewer rows is not
        // timed as a full one.
        if (!db.LoadDatabase("BasicData/Big") || db.GetDatabaseDataCount(0) != 10000) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db.types.data());
    }
}
BENCHMARK(BM_LoadDatabase10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SetUpGame();
    WriteLargeDatabase();
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double n = static_cast<double>(g_ids.size());
    // An iteration covers the whole mix, so n divided by its seconds is accesses per second: 4,096
    // in 20.48 microseconds prints 200.0. The test avoids dividing by zero when a filter left the
    // benchmark out.
    if (reporter.seconds["BM_ReadIntVariable"] > 0)
        std::printf("ReadIntVariable: %.1f million per second\n", n / reporter.seconds["BM_ReadIntVariable"] / 1e6);
    if (reporter.seconds["BM_WriteIntVariable"] > 0)
        std::printf("WriteIntVariable: %.1f million per second\n", n / reporter.seconds["BM_WriteIntVariable"] / 1e6);
    reporter.PrintRatio("ratio ReadIntVariable / plain int reads", "BM_ReadIntVariable", "BM_PlainIntReads", true);
    reporter.PrintRatio("ratio WriteIntVariable / plain int writes", "BM_WriteIntVariable", "BM_PlainIntWrites", true);
    reporter.PrintRatio("ratio load of 10,000 rows / reading its bytes", "BM_LoadDatabase10000Rows", "BM_ReadDatabaseBytes", true);
    // Only after the run, since both loading benchmarks read these files in every iteration.
    fs::remove_all(g_folder);
    benchmark::Shutdown();
    return 0;
}
