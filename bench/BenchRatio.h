// A console reporter that, after the usual table, prints the speed of each benchmark named
// "<case>/Ours" against its "<case>/Reference" of the same run, in Mpixels/s and as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) speed_[r.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s %12s %8s\n", "case", "ours Mpx/s", "ref Mpx/s", "ratio");
        for (const auto &kv : speed_) {
            const std::string &name = kv.first;
            const size_t at = name.find("/Ours");
            if (at == std::string::npos || name.find("_stddev") != std::string::npos ||
                name.find("_cv") != std::string::npos || name.find("_mean") != std::string::npos)
                continue;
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

private:
    std::map<std::string, double> speed_;
};

#define RATIO_BENCHMARK_MAIN()                                                                                   \
    int main(int argc, char **argv) {                                                                            \
        benchmark::Initialize(&argc, argv);                                                                      \
        RatioReporter reporter;                                                                                  \
        benchmark::RunSpecifiedBenchmarks(&reporter);                                                            \
        benchmark::Shutdown();                                                                                   \
        return 0;                                                                                                \
    }
