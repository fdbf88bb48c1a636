// A console reporter that also keeps each benchmark's processor time per iteration, so a benchmark
// program can print ratios against its reference run at the end. Processor time, not wall time: on
// a shared, busy machine the wall clock also counts the time other programs held the core. It is the
// processor time of the thread that runs the benchmark; a benchmark whose work runs on other threads
// asks for the whole process's (MeasureProcessCPUTime) on both sides.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class TimeRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds; // processor time per iteration, by benchmark name

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.iterations > 0) seconds[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "what: time(a) / time(b)" when both ran; an overhead figure (b is a bare loop over the
    // same data, not a peer) says so before it.
    void PrintRatio(const char *what, const char *a, const char *b, bool overhead = false) {
        double x = seconds[a], y = seconds[b];
        if (x > 0 && y > 0) std::printf("%s%s: %.2f\n", overhead ? "overhead against a bare loop, " : "", what, x / y);
    }
};

// One printed ratio: "what: time(measured) / time(reference)". `overhead` marks a reference that is
// a bare loop over the same data (plain C++, a memcpy, an empty call): the line is an overhead
// figure, not a ratio against a peer.
struct TimeRatio {
    const char *what, *measured, *reference;
    bool overhead = false;
};

// The whole of a benchmark program's main: runs the benchmarks the command line selects, then prints
// the ratios.
inline int RunBenchmarksWithRatios(int argc, char **argv, std::initializer_list<TimeRatio> ratios) {
    benchmark::Initialize(&argc, argv);
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TimeRatio &r : ratios) reporter.PrintRatio(r.what, r.measured, r.reference, r.overhead);
    benchmark::Shutdown();
    return 0;
}
