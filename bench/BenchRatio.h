// Ratio benchmarks: the product and its peer measured in the same run. RunRatioBenchmarks repeats
// every benchmark and runs the repetitions of all of them interleaved in random order (so a burst of
// load on a shared machine falls on both sides alike), and the reporter keeps each benchmark's
// median. After the usual table it prints the speed of each benchmark named "<case>/Ours" against
// its "<case>/Reference" (a peer: another library or program doing the same work), in millions of
// items per second and as a ratio. A case whose only yardstick is a bare loop over the same data (a
// memcpy, a plain C++ loop, or the product's own work without what the case measures, such as a
// cache) names it "<case>/Bare": those are printed apart, as the share of the bare loop's speed that
// the product keeps (an overhead figure, not a peer ratio). A program may print
// further ratios of median processor times (PrintRatio). Speeds and times are of the processor time
// of the thread that runs the benchmark; a case whose work runs on other threads measures the whole
// process's (MeasureProcessCPUTime) or sets its own (UseManualTime) on both sides, and says so.
//
// The defaults (9 repetitions of at least 0.1 s each, interleaved, aggregates shown) give way to
// the same flags on the command line.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds; // median processor time per iteration, by benchmark name

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // Single runs (one repetition) stand for themselves; of repeated ones only the median.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            if (r.iterations <= 0 || r.error_occurred) continue;
            const std::string name = r.run_name.str();
            seconds[name] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            for (const char *counter : {"items_per_second", "bytes_per_second"}) {
                auto it = r.counters.find(counter);
                if (it != r.counters.end()) speed_[name] = it->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintTable(false);
        PrintTable(true);
    }
    // Prints "what: time(a) / time(b)" of the medians' processor times when both ran; an overhead
    // figure (b is a bare loop over the same data, not a peer) says so before it.
    void PrintRatio(const char *what, const char *a, const char *b, bool overhead = false) {
        double x = seconds[a], y = seconds[b];
        if (x > 0 && y > 0) std::printf("%s%s: %.2f\n", overhead ? "overhead against a bare loop, " : "", what, x / y);
    }

private:
    std::map<std::string, double> speed_; // median items (or bytes) per second

    // One line per "<case>/Ours" that has a "<case>/Reference" (bare false) or a "<case>/Bare" (bare
    // true): both speeds and ours / theirs. A case with neither is listed with the peers, alone.
    void PrintTable(bool bare) {
        bool header = false;
        for (const auto &kv : speed_) {
            const std::string &name = kv.first;
            const size_t at = name.find("/Ours");
            if (at == std::string::npos) continue;
            const std::string head = name.substr(0, at), tail = name.substr(at + 5);
            auto ref = speed_.find(head + (bare ? "/Bare" : "/Reference") + tail);
            if (ref == speed_.end() && (bare || speed_.count(head + "/Bare" + tail))) continue;
            if (!header) {
                if (bare)
                    std::printf("\nOverhead figures: the yardstick is a bare loop over the same data, the layer beneath alone or the "
                                "same work without what is measured (a cache, a reload), not a peer\n");
                std::printf("\n%-44s %12s %12s %8s\n", "case (medians)", "ours M/s", bare ? "bare M/s" : "ref M/s",
                            bare ? "share" : "ratio");
                header = true;
            }
            if (ref == speed_.end()) {
                std::printf("%-44s %12.1f %12s %8s\n", (head + tail).c_str(), kv.second / 1e6, "-", "-");
                continue;
            }
            std::printf("%-44s %12.1f %12.1f %8.2f\n", (head + tail).c_str(), kv.second / 1e6, ref->second / 1e6,
                        kv.second / ref->second);
        }
    }
};

// Adds the interleaving defaults to the command line unless it sets them, prints the load of the
// machine, and initialises the library. `argv` must have room for argc + 5 entries.
inline void InitRatioBenchmarks(int &argc, char **argv) {
    static const char *const kDefaults[] = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                                            "--benchmark_display_aggregates_only=true", "--benchmark_min_time=0.1"};
    for (const char *d : kDefaults) {
        const size_t key = std::strchr(d, '=') - d + 1;
        bool given = false;
        for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], d, key) == 0;
        if (!given) argv[argc++] = const_cast<char *>(d);
    }
    argv[argc] = nullptr;
    double load[3];
    if (getloadavg(load, 3) == 3) std::printf("load average: %.2f, %.2f, %.2f\n", load[0], load[1], load[2]);
    benchmark::Initialize(&argc, argv);
}

// Runs the benchmarks the command line selects with the ratio reporter, then `after` (ratio
// lines); the body of a main.
template <typename After> int RunRatioBenchmarks(int argc, char **argv, After after) {
    std::vector<char *> args(argv, argv + argc);
    args.resize(size_t(argc) + 5, nullptr);
    InitRatioBenchmarks(argc, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    after(reporter);
    benchmark::Shutdown();
    return 0;
}
inline int RunRatioBenchmarks(int argc, char **argv) {
    return RunRatioBenchmarks(argc, argv, [](RatioReporter &) {});
}

#define RATIO_BENCHMARK_MAIN()                                                                                   \
    int main(int argc, char **argv) { return RunRatioBenchmarks(argc, argv); }
