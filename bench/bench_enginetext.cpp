// The engine's text converters against the C library's iconv in the same run (the reference):
// UTF-8 to UTF-16, Shift-JIS to UTF-8 and UTF-8 to Shift-JIS over the same mixed Japanese text;
// IntToText against std::to_chars; EncodeBase64 and EncodeUrl for their bytes per second.
#include "text/EngineText.h"

#include "BenchRatio.h"

#include <charconv>

#include <cstdio>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

// About 4 KB of text: kana, kanji, ASCII and half-width katakana.
const std::string &Utf8Text() {
    static const std::string text = [] {
        std::string s;
        while (s.size() < 4096) s += "Hello, ゲームの世界へようこそ！ ｱｲｳｴｵ 123 勇者は村を出た。\n";
        return s;
    }();
    return text;
}

const std::string &SjisText() {
    static const std::string text = Utf8ToLocaleString(Utf8Text(), "jpn_jpn.932");
    return text;
}

// One iconv conversion of the whole input into a buffer large enough for it.
size_t IconvConvert(iconv_t cd, const std::string &in, std::vector<char> &out) {
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    return out.size() - dstLeft;
}

void BM_Utf8ToWide_Engine(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(Utf8ToWideString(Utf8Text()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Text().size()));
}

void BM_Utf8ToWide_Iconv(benchmark::State &state) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::vector<char> out(Utf8Text().size() * 2 + 16);
    for (auto _ : state) benchmark::DoNotOptimize(IconvConvert(cd, Utf8Text(), out));
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Text().size()));
}

void BM_SjisToUtf8_Engine(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(ConvertLocaleTextToUtf8(SjisText().c_str(), nullptr, "jpn_jpn.932"));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SjisText().size()));
}

void BM_SjisToUtf8_Iconv(benchmark::State &state) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::vector<char> out(SjisText().size() * 3 + 16);
    for (auto _ : state) benchmark::DoNotOptimize(IconvConvert(cd, SjisText(), out));
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SjisText().size()));
}

void BM_Utf8ToSjis_Engine(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(Utf8ToLocaleString(Utf8Text(), "jpn_jpn.932"));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Text().size()));
}

void BM_Utf8ToSjis_Iconv(benchmark::State &state) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::vector<char> out(Utf8Text().size() + 16);
    for (auto _ : state) benchmark::DoNotOptimize(IconvConvert(cd, Utf8Text(), out));
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Text().size()));
}

void BM_IntToText_Engine(benchmark::State &state) {
    int v = -123456;
    for (auto _ : state) benchmark::DoNotOptimize(IntToText(v++));
    state.SetItemsProcessed(state.iterations());
}

// The same work: the decimal text of the value, ended by a zero byte, in a buffer.
void BM_IntToText_ToChars(benchmark::State &state) {
    char buffer[16];
    int v = -123456;
    for (auto _ : state) {
        *std::to_chars(buffer, buffer + sizeof buffer - 1, v++).ptr = 0;
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodeBase64(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(EncodeBase64(Utf8Text().data(), Utf8Text().size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Text().size()));
}

void BM_EncodeUrl(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(EncodeUrl(Utf8Text()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Text().size()));
}

}  // namespace

BENCHMARK(BM_Utf8ToWide_Engine)->Name("Utf8ToWide/Ours");
BENCHMARK(BM_Utf8ToWide_Iconv)->Name("Utf8ToWide/Reference");
BENCHMARK(BM_SjisToUtf8_Engine)->Name("SjisToUtf8/Ours");
BENCHMARK(BM_SjisToUtf8_Iconv)->Name("SjisToUtf8/Reference");
BENCHMARK(BM_Utf8ToSjis_Engine)->Name("Utf8ToSjis/Ours");
BENCHMARK(BM_Utf8ToSjis_Iconv)->Name("Utf8ToSjis/Reference");
BENCHMARK(BM_IntToText_Engine)->Name("IntToText/Ours");
BENCHMARK(BM_IntToText_ToChars)->Name("IntToText/Reference");
BENCHMARK(BM_EncodeBase64);
BENCHMARK(BM_EncodeUrl);

RATIO_BENCHMARK_MAIN();
