// A console reporter that also keeps each benchmark's time per iteration, so a benchmark program
// can print ratios against its reference run at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class TimeRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds; // per iteration, by benchmark name

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.iterations > 0) seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints "what: time(a) / time(b)" when both ran.
    void PrintRatio(const char *what, const char *a, const char *b) {
        double x = seconds[a], y = seconds[b];
        if (x > 0 && y > 0) std::printf("%s: %.2f\n", what, x / y);
    }
};

// One printed ratio: "what: time(measured) / time(reference)".
struct TimeRatio {
    const char *what, *measured, *reference;
};

// The whole of a benchmark program's main: runs the benchmarks the command line selects, then prints
// the ratios.
inline int RunBenchmarksWithRatios(int argc, char **argv, std::initializer_list<TimeRatio> ratios) {
    benchmark::Initialize(&argc, argv);
    TimeRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const TimeRatio &r : ratios) reporter.PrintRatio(r.what, r.measured, r.reference);
    benchmark::Shutdown();
    return 0;
}
