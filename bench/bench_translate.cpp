// Message catalogue lookups per second over a mix of 1,000 keys, against a plain
// std::unordered_map lookup of the same keys in the same run (the reference).
//
// The mix: every key of the catalogue once, 244 of them a second time, and 50 keys that miss (a
// catalogue key with a trailing blank), in a fixed shuffled order. Each iteration looks up all 1,000.
#include "text/MessageCatalogue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kMixSize = 1000;
constexpr size_t kMisses = 50;

std::u16string ToUtf16(const std::string &s) {
    // Every text of the mix is valid UTF-8 from the catalogue; decode without checks.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) cp = c, n = 1;
        else if (c < 0xE0) cp = c & 0x1F, n = 2;
        else if (c < 0xF0) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

struct Mix {
    std::vector<std::string> keys;
    std::vector<std::u16string> wideKeys;
    std::unordered_map<std::string, std::string> reference;
    std::unordered_map<std::u16string, std::u16string> wideReference;

    Mix() {
        const size_t rows = MessageCatalogueRowCount;
        for (size_t i = 0; i < kMixSize - kMisses; ++i) keys.push_back(MessageCatalogueRows[i % rows].key);
        for (size_t i = 0; i < kMisses; ++i) keys.push_back(std::string(MessageCatalogueRows[i * 7 % rows].key) + " ");
        std::shuffle(keys.begin(), keys.end(), std::mt19937(12345));
        for (const std::string &k : keys) wideKeys.push_back(ToUtf16(k));
        for (size_t i = 0; i < rows; ++i) {
            reference[MessageCatalogueRows[i].key] = MessageCatalogueRows[i].english;
            wideReference[ToUtf16(MessageCatalogueRows[i].key)] = ToUtf16(MessageCatalogueRows[i].english);
        }
        LanguageId = kLanguageEnglish;
    }
};

const Mix &TheMix() {
    static const Mix mix;
    return mix;
}

void BM_TranslateText_Utf8Key(benchmark::State &state) {
    const Mix &mix = TheMix();
    for (auto _ : state)
        for (const std::string &k : mix.keys) benchmark::DoNotOptimize(TranslateText(k));
    state.SetItemsProcessed(state.iterations() * kMixSize);
}

void BM_TranslateText_Utf16Key(benchmark::State &state) {
    const Mix &mix = TheMix();
    for (auto _ : state)
        for (const std::u16string &k : mix.wideKeys) benchmark::DoNotOptimize(TranslateText(k));
    state.SetItemsProcessed(state.iterations() * kMixSize);
}

void BM_TranslateTextWide_Utf16Key(benchmark::State &state) {
    const Mix &mix = TheMix();
    for (auto _ : state)
        for (const std::u16string &k : mix.wideKeys) benchmark::DoNotOptimize(TranslateTextWide(k));
    state.SetItemsProcessed(state.iterations() * kMixSize);
}

// Reference: find in a std::unordered_map<std::string, std::string> holding the same rows.
void BM_Reference_UnorderedMap_Utf8(benchmark::State &state) {
    const Mix &mix = TheMix();
    static const std::string miss = "<ERROR STRING>";
    for (auto _ : state)
        for (const std::string &k : mix.keys) {
            const auto it = mix.reference.find(k);
            benchmark::DoNotOptimize(it == mix.reference.end() ? miss.c_str() : it->second.c_str());
        }
    state.SetItemsProcessed(state.iterations() * kMixSize);
}

void BM_Reference_UnorderedMap_Utf16(benchmark::State &state) {
    const Mix &mix = TheMix();
    static const std::u16string miss = u"<ERROR STRING>";
    for (auto _ : state)
        for (const std::u16string &k : mix.wideKeys) {
            const auto it = mix.wideReference.find(k);
            benchmark::DoNotOptimize(it == mix.wideReference.end() ? miss.c_str() : it->second.c_str());
        }
    state.SetItemsProcessed(state.iterations() * kMixSize);
}

BENCHMARK(BM_Reference_UnorderedMap_Utf8);
BENCHMARK(BM_TranslateText_Utf8Key);
BENCHMARK(BM_Reference_UnorderedMap_Utf16);
BENCHMARK(BM_TranslateText_Utf16Key);
BENCHMARK(BM_TranslateTextWide_Utf16Key);

}  // namespace

BENCHMARK_MAIN();
