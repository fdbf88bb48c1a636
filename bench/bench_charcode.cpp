// Character-code conversion and the formatting engine against the C library in the same run:
// Shift-JIS to UTF-8 and back for a 10 MB Japanese text against iconv (CP932), and the formatting
// engine against snprintf. The ratios (ours / reference time; below 1 is faster) are printed at
// the end.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MdBaseFunc.h"
#include "MdChar.h"
#include "MdCharInternal.h"

namespace {

// The building loop stops at the first size that reaches this, so the text can run one byte over
// when its last character is a pair.
constexpr size_t kTextBytes = 10 * 1024 * 1024;

// A Japanese-like text in Shift-JIS: kana, kanji and symbols of JIS X 0208 (rows that have a
// single mapping), ASCII words and line ends, about 10 MB.
struct Texts {
    std::vector<char> sjis, utf8;
    // Sorts the mapped two-byte codes into three pools, draws random characters from them until
    // the text is long enough, then converts the result to get the UTF-8 source for the opposite
    // direction.
    Texts() {
        const uint16_t *forward = CharCodeForwardTable(932);
        std::vector<uint16_t> kana, kanji, symbols;
        // The range covers lead bytes 0x81 to 0x9F. It also counts through values that are no
        // character, which have a zero table entry and are skipped.
        for (uint32_t c = 0x8140; c <= 0x9FFC; ++c) {
            if (!forward[c]) continue;
            // Mapped codes from 0x81FD to 0x889E that are not kana match no branch and are left
            // out on purpose.
            if (c >= 0x829F && c <= 0x8396) kana.push_back(static_cast<uint16_t>(c));
            else if (c >= 0x889F) kanji.push_back(static_cast<uint16_t>(c));
            else if (c < 0x81FD) symbols.push_back(static_cast<uint16_t>(c));
        }
        // The fixed seed gives the same text on every run, so timings of different runs stay
        // comparable.
        std::mt19937 rng(7);
        while (sjis.size() < kTextBytes) {
            // The shares are by character: 45% kana, 30% kanji, 5% symbols, 18% letters and 2%
            // line ends. That averages 0.8 * 2 + 0.2 = 1.8 bytes per character.
            unsigned r = rng() % 100;
            if (r < 45) {
                PutSjis(kana[rng() % kana.size()]);
            } else if (r < 75) {
                PutSjis(kanji[rng() % kanji.size()]);
            } else if (r < 80) {
                PutSjis(symbols[rng() % symbols.size()]);
            } else if (r < 98) {
                sjis.push_back(static_cast<char>('a' + rng() % 26));
            } else {
                sjis.push_back('\n');
            }
        }
        // The conversions below pass -1 as the length, so the text must end in a zero byte. The
        // benchmarks subtract this byte again with size() - 1.
        sjis.push_back(0);
        // The call without a destination returns the size needed, which sizes the buffer for the
        // second, real conversion.
        int n = ConvertStringCharCode(sjis.data(), -1, 932, nullptr, 0, 65001);
        utf8.resize(static_cast<size_t>(n));
        ConvertStringCharCode(sjis.data(), -1, 932, utf8.data(), utf8.size(), 65001);
    }
    // Appends the lead byte first whatever the machine's byte order: 0x82A0 becomes 0x82, 0xA0.
    void PutSjis(uint16_t c) {
        sjis.push_back(static_cast<char>(c >> 8));
        sjis.push_back(static_cast<char>(c & 0xFF));
    }
};

const Texts &GetTexts() {
    static const Texts texts;
    return texts;
}

void RunConvert(benchmark::State &state, const std::vector<char> &src, int srcFormat, int dstFormat) {
    // Twice the source is enough: a two-byte Shift-JIS character of this text takes at most three
    // bytes in UTF-8, and the opposite direction shrinks it.
    std::vector<char> dst(src.size() * 2 + 16);
    for (auto _ : state) {
        int r = ConvertStringCharCode(src.data(), -1, srcFormat, dst.data(), dst.size(), dstFormat);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (src.size() - 1)));
}

void RunIconv(benchmark::State &state, const std::vector<char> &src, const char *to, const char *from) {
    std::vector<char> dst(src.size() * 2 + 16);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        // Puts the descriptor back in its initial state, so that no pass depends on the one
        // before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances both pointers and lowers both counts, so all four are set anew for each
        // pass. The cast is there because its signature takes a non-const input pointer.
        char *in = const_cast<char *>(src.data());
        size_t inLeft = src.size() - 1;
        char *out = dst.data();
        size_t outLeft = dst.size();
        size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        *out = 0;
        benchmark::DoNotOptimize(r);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (src.size() - 1)));
}

void BM_SjisToUtf8_Md(benchmark::State &state) { RunConvert(state, GetTexts().sjis, 932, 65001); }
void BM_SjisToUtf8_Iconv(benchmark::State &state) { RunIconv(state, GetTexts().sjis, "UTF-8", "CP932"); }
void BM_Utf8ToSjis_Md(benchmark::State &state) { RunConvert(state, GetTexts().utf8, 65001, 932); }
void BM_Utf8ToSjis_Iconv(benchmark::State &state) { RunIconv(state, GetTexts().utf8, "CP932", "UTF-8"); }

// Both sides of a pair need the same unit, because the reporter divides times already scaled to
// it.
BENCHMARK(BM_SjisToUtf8_Md)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToSjis_Md)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToSjis_Iconv)->Unit(benchmark::kMillisecond);

// A log-style line: integers, a string, a float, hexadecimal.
void BM_PrintfLine_Md(benchmark::State &state) {
    SetCharCodeFormat(65001);
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The unsigned product wraps modulo 2^32 and so varies all eight hexadecimal digits: i = 1
        // gives 9e3779b1, i = 2 gives 3c6ef362.
        int r = NarrowSnprintf(buf, sizeof buf, "%d: load \"%s\" %5.2f%% handle %08x", i, "Data/Map001.mps",
                               i * 0.37, i * 2654435761u);
        benchmark::DoNotOptimize(r);
    }
}
void BM_PrintfLine_Snprintf(benchmark::State &state) {
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        ++i;
        int r = std::snprintf(buf, sizeof buf, "%d: load \"%s\" %5.2f%% handle %08x", i, "Data/Map001.mps",
                              i * 0.37, i * 2654435761u);
        benchmark::DoNotOptimize(r);
    }
}
void BM_PrintfInts_Md(benchmark::State &state) {
    SetCharCodeFormat(65001);
    char buf[128];
    int i = 0;
    for (auto _ : state) {
        // Mixes signs and lengths: i = 8 gives "8,-8,56,1".
        int r = NarrowSnprintf(buf, sizeof buf, "%d,%d,%d,%d", i, -i, i * 7, i >> 3);
        ++i;
        benchmark::DoNotOptimize(r);
    }
}
void BM_PrintfInts_Snprintf(benchmark::State &state) {
    char buf[128];
    int i = 0;
    for (auto _ : state) {
        int r = std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", i, -i, i * 7, i >> 3);
        ++i;
        benchmark::DoNotOptimize(r);
    }
}
// The count must stay a power of two, since the loops pick a value with i++ & 7.
const double kFloats[8] = {0.5, 3.14159265, 12345.678, 1e-5, 2.5e10, 0.1, 99.99, 1234567.0};

void BM_PrintfFloat_Md(benchmark::State &state) {
    SetCharCodeFormat(65001);
    char buf[128];
    size_t i = 0;
    for (auto _ : state) {
        double x = kFloats[i++ & 7];
        int r = NarrowSnprintf(buf, sizeof buf, "%f %e %g", x, x, x);
        benchmark::DoNotOptimize(r);
    }
}
void BM_PrintfFloat_Snprintf(benchmark::State &state) {
    char buf[128];
    size_t i = 0;
    for (auto _ : state) {
        double x = kFloats[i++ & 7];
        int r = std::snprintf(buf, sizeof buf, "%f %e %g", x, x, x);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PrintfLine_Md);
BENCHMARK(BM_PrintfLine_Snprintf);
BENCHMARK(BM_PrintfInts_Md);
BENCHMARK(BM_PrintfInts_Snprintf);
BENCHMARK(BM_PrintfFloat_Md);
BENCHMARK(BM_PrintfFloat_Snprintf);

// Collects each benchmark's time per iteration, then prints ours against the reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // Aggregates such as mean and median are passed over. With repetitions, the last one's
        // time replaces the earlier ones.
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // These strings must match the registered names exactly, otherwise the pair is silently
        // left out of the list.
        const char *pairs[][2] = {{"BM_SjisToUtf8_Md", "BM_SjisToUtf8_Iconv"},
                                  {"BM_Utf8ToSjis_Md", "BM_Utf8ToSjis_Iconv"},
                                  {"BM_PrintfLine_Md", "BM_PrintfLine_Snprintf"},
                                  {"BM_PrintfInts_Md", "BM_PrintfInts_Snprintf"},
                                  {"BM_PrintfFloat_Md", "BM_PrintfFloat_Snprintf"}};
        std::printf("\nRatios (our time / reference time; below 1.00 is faster):\n");
        for (const auto &p : pairs) {
            auto a = times_.find(p[0]), b = times_.find(p[1]);
            // A benchmark filtered out on the command line has no entry, and a zero reference time
            // cannot be divided by; either way the row is dropped.
            if (a != times_.end() && b != times_.end() && b->second > 0)
                std::printf("  %-20s vs %-24s %.2f\n", p[0], p[1], a->second / b->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the texts up front, before any benchmark starts.
    GetTexts();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
