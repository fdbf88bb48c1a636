// A console reporter that also keeps each benchmark's time per iteration, so a benchmark program
// can print ratios against its reference run at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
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
