// A console reporter that, after the usual table, prints the speed of each benchmark named
// "<case>/Ours" against its "<case>/Reference" of the same run, in Mpixels/s and as a ratio. It
// also keeps each benchmark's time per iteration, so a benchmark program can print ratios against
// its reference run at the end (PrintRatio).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds; // per iteration, by benchmark name

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.iterations > 0) seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) speed_[r.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto &kv : speed_) {
            const std::string &name = kv.first;
            const size_t at = name.find("/Ours");
            if (at == std::string::npos || name.find("_stddev") != std::string::npos ||
                name.find("_cv") != std::string::npos || name.find("_mean") != std::string::npos)
                continue;
            if (!header) {
                std::printf("\n%-44s %12s %12s %8s\n", "case", "ours Mpx/s", "ref Mpx/s", "ratio");
                header = true;
            }
            const std::string base = name.substr(0, at) + name.substr(at + 5);
            auto ref = speed_.find(name.substr(0, at) + "/Reference" + name.substr(at + 5));
            if (ref == speed_.end()) {
                std::printf("%-44s %12.1f %12s %8s\n", base.c_str(), kv.second / 1e6, "-", "-");
                continue;
            }
            std::printf("%-44s %12.1f %12.1f %8.2f\n", base.c_str(), kv.second / 1e6, ref->second / 1e6,
                        kv.second / ref->second);
        }
    }

    // Prints "what: time(a) / time(b)" when both ran.
    void PrintRatio(const char *what, const char *a, const char *b) {
        double x = seconds[a], y = seconds[b];
        if (x > 0 && y > 0) std::printf("%s: %.2f\n", what, x / y);
    }

private:
    std::map<std::string, double> speed_;
};

// Runs the benchmarks the command line selects with the ratio reporter (the body of a main).
inline int RunRatioBenchmarks(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

#define RATIO_BENCHMARK_MAIN()                                                                                   \
    int main(int argc, char **argv) { return RunRatioBenchmarks(argc, argv); }
