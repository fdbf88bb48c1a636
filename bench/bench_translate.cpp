// Message catalogue lookups per second over a mix of 1,000 keys, against a plain
// std::unordered_map lookup of the same keys in the same run (the reference).
//
// The mix: every key of the catalogue once, 244 of them a second time, and 50 keys that miss (a
// catalogue key with a trailing blank), in a fixed shuffled order. Each iteration looks up all 1,000.
#include "text/MessageCatalogue.h"

#include "BenchRatio.h"

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kMixSize = 1000;
constexpr size_t kMisses = 50;

struct Mix {
    std::vector<std::string> keys;
    std::vector<std::u16string> wideKeys;
    std::unordered_map<std::string, std::string> reference;
    std::unordered_map<std::u16string, std::u16string> wideReference;

    Mix() {
        // The UTF-16 forms come from an index over the same rows, built here and not timed.
        const MessageCatalogueIndex index(MessageCatalogueRows, MessageCatalogueRowCount);
        const size_t rows = MessageCatalogueRowCount;
        std::vector<size_t> picks;
        for (size_t i = 0; i < kMixSize; ++i) picks.push_back(i < kMixSize - kMisses ? i % rows : (i * 7 % rows) + rows);
        std::shuffle(picks.begin(), picks.end(), std::mt19937(12345));
        for (size_t p : picks) {
            const bool miss = p >= rows;
            const size_t row = miss ? p - rows : p;
            keys.push_back(std::string(index.Text(row, kLanguageJapanese)) + (miss ? " " : ""));
            wideKeys.push_back(std::u16string(index.WideText(row, kLanguageJapanese)) + (miss ? u" " : u""));
        }
        for (size_t i = 0; i < rows; ++i) {
            reference[index.Text(i, kLanguageJapanese)] = index.Text(i, kLanguageEnglish);
            wideReference[index.WideText(i, kLanguageJapanese)] = index.WideText(i, kLanguageEnglish);
        }
        LanguageId = kLanguageEnglish;
    }
};

const Mix &TheMix() {
    static const Mix mix;
    return mix;
}

template <class Lookup, class Keys>
void RunMix(benchmark::State &state, const Keys &keys, Lookup lookup) {
    for (auto _ : state)
        for (const auto &k : keys) benchmark::DoNotOptimize(lookup(k));
    state.SetItemsProcessed(state.iterations() * kMixSize);
}

// The reference: find in a std::unordered_map holding the same rows.
template <class Map>
auto MapLookup(const Map &map) {
    return [&map](const typename Map::key_type &k) {
        static const typename Map::mapped_type miss;
        const auto it = map.find(k);
        return it == map.end() ? miss.c_str() : it->second.c_str();
    };
}

void BM_Reference_UnorderedMap_Utf8(benchmark::State &state) {
    RunMix(state, TheMix().keys, MapLookup(TheMix().reference));
}

void BM_TranslateText_Utf8Key(benchmark::State &state) {
    RunMix(state, TheMix().keys, [](const std::string &k) { return TranslateText(k); });
}

void BM_Reference_UnorderedMap_Utf16(benchmark::State &state) {
    RunMix(state, TheMix().wideKeys, MapLookup(TheMix().wideReference));
}

void BM_TranslateText_Utf16Key(benchmark::State &state) {
    RunMix(state, TheMix().wideKeys, [](const std::u16string &k) { return TranslateText(k); });
}

void BM_TranslateTextWide_Utf16Key(benchmark::State &state) {
    RunMix(state, TheMix().wideKeys, [](const std::u16string &k) { return TranslateTextWide(k); });
}

// Each lookup against the peer's for the same keys (bench/BenchRatio.h prints the ratios).
BENCHMARK(BM_Reference_UnorderedMap_Utf8)->Name("TranslateText UTF-8 keys/Reference");
BENCHMARK(BM_TranslateText_Utf8Key)->Name("TranslateText UTF-8 keys/Ours");
BENCHMARK(BM_Reference_UnorderedMap_Utf16)->Name("TranslateText UTF-16 keys/Reference");
BENCHMARK(BM_TranslateText_Utf16Key)->Name("TranslateText UTF-16 keys/Ours");
BENCHMARK(BM_Reference_UnorderedMap_Utf16)->Name("TranslateTextWide UTF-16 keys/Reference");
BENCHMARK(BM_TranslateTextWide_Utf16Key)->Name("TranslateTextWide UTF-16 keys/Ours");

}  // namespace

RATIO_BENCHMARK_MAIN();
