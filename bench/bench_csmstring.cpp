// The framework string against the standard library in the same run: one million texts (IDs of
// 4 to 90 bytes, a tenth of them Japanese) each made into an MD_csmString, hashed, compared and
// converted to the layer's wide format through its cache, against std::string with std::hash and
// the layer's ConvertStringCharCode into a std::u16string.
#include "BenchRatio.h"

#include "MdChar.h"
#include "MdLive2DFramework.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kTexts = 1000000;

const std::vector<std::string> &Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        t.reserve(kTexts);
        std::mt19937 rng(11);
        for (size_t i = 0; i < kTexts; ++i) {
            std::string s = rng() % 10 == 0 ? "パラメータ" : "Param";
            const size_t length = 4 + rng() % 87;
            while (s.size() < length) s += char('A' + rng() % 26);
            t.push_back(s);
        }
        return t;
    }();
    return texts;
}

void Ours(benchmark::State &state) {
    const auto &texts = Texts();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string &t : texts) {
            MD_csmString s(t.c_str());
            sum += uint32_t(s.GetHash()) + s.Equals(t.c_str());
            sum += s.GetWideText()[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

void Reference(benchmark::State &state) {
    const auto &texts = Texts();
    const std::hash<std::string> hash;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const std::string &t : texts) {
            std::string s(t.c_str());
            sum += hash(s) + (s == t);
            const int bytes = ConvertStringCharCode(s.data(), ptrdiff_t(s.size()), CHAR_CODE_FORMAT_UTF8, nullptr, 0,
                                                    CHAR_CODE_FORMAT_UTF16LE);
            std::u16string wide(size_t(bytes) / 2, u'\0');
            ConvertStringCharCode(s.data(), ptrdiff_t(s.size()), CHAR_CODE_FORMAT_UTF8, &wide[0], size_t(bytes),
                                  CHAR_CODE_FORMAT_UTF16LE);
            sum += wide[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

}  // namespace

BENCHMARK(Ours)->Name("CsmString1M/Ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Reference)->Name("CsmString1M/Reference")->Unit(benchmark::kMillisecond)->Iterations(1);

RATIO_BENCHMARK_MAIN();
