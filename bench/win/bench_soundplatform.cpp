// MP3 to PCM through one platform decoder under wine64: the whole file through the codec manager,
// the filter graph or the media reader, the bounded way (every call into the system on the
// decoder's caller thread, within the bound) against the direct way (the same calls made on the
// decoding thread itself, SetSoundSystemCallsDirect) in the same process on the same file. The
// rounds alternate between the two ways, so that a burst of load falls on both; each figure is the
// median of the rounds' milliseconds per whole decode. Prints the bounded decode's time and the
// ratio bounded / direct; scripts/bench-soundplatform.sh runs it once per decoder, each in a
// process of its own, beside libmpg123's decode of the same file (mp3decode, natively).
//
//   bench_soundplatform.exe <file.mp3> acm|graph|mf [decodes a round] [rounds]
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundSystemCall.h"
#include "WinBenchTiming.h"

namespace {

std::vector<uint8_t> ReadAll(const char *path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path, "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// One whole decode with only the decoder `only`; the decoded bytes, or -1.
int64_t DecodeWhole(std::vector<uint8_t> &file, int only) {
    MEMORY_STREAM *memory = OpenMemoryStream(file.data(), file.size());
    const STREAM_ACCESS_HANDLE set{*GetMemoryStreamFuncs(), memory};
    SOUND_CONVERT c;
    int64_t bytes = -1;
    if (OpenSoundConverter(&c, &set, 0x7F & ~only, 2, 0) == 0) {
        void *pcm = nullptr;
        if (ConvertWholeSound(&c, nullptr, &pcm, &bytes) == 0) LIB_FREE(pcm);
        CloseSoundConverter(&c);
    }
    GetMemoryStreamFuncs()->Close(memory);
    return bytes;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    struct Way {
        const char *arg, *name;
        int only;
    } const ways[] = {{"acm", "codec manager", SOUND_DECODER_NO_ACM_MP3},
                      {"graph", "filter graph", SOUND_DECODER_NO_GRAPH_MP3},
                      {"mf", "media reader", SOUND_DECODER_NO_MEDIA_FOUNDATION}};
    const Way *way = nullptr;
    for (const Way &w : ways)
        if (argc > 2 && std::strcmp(argv[2], w.arg) == 0) way = &w;
    if (!way) {
        std::fprintf(stderr, "usage: %s <file.mp3> acm|graph|mf [decodes a round] [rounds]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<uint8_t> file = ReadAll(argv[1]);
    if (file.empty() || LoadAcmFunctions() != 0) {
        std::fprintf(stderr, "bench_soundplatform: no file or no codec manager\n");
        return 1;
    }
    // The apartment the filter graph conversion would start for itself.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Warms the system's libraries up, both ways.
    SetSoundSystemCallsDirect(true);
    const int64_t direct = DecodeWhole(file, way->only);
    SetSoundSystemCallsDirect(false);
    const int64_t bytes = DecodeWhole(file, way->only);
    if (bytes < 0 || direct != bytes) {
        std::printf("%s: not opened (bounded %lld bytes, direct %lld)\n", way->name, static_cast<long long>(bytes),
                    static_cast<long long>(direct));
    } else {
        std::vector<double> bounded, unbounded;
        for (int round = 0; round < rounds; ++round) {
            for (bool isDirect : {false, true}) {
                SetSoundSystemCallsDirect(isDirect);
                const double t0 = Now();
                for (int i = 0; i < runs; ++i) DecodeWhole(file, way->only);
                (isDirect ? unbounded : bounded).push_back((Now() - t0) * 1e3 / runs);
            }
        }
        SetSoundSystemCallsDirect(false);
        const double b = Median(bounded), d = Median(unbounded);
        std::printf("%s: %.3f ms bounded, %.3f ms direct (%lld bytes)\n", way->name, b, d,
                    static_cast<long long>(bytes));
        std::printf("ratio %s bounded / direct: %.3f\n", way->name, b / d);
    }
    FreeAcmFunctions();
    CoUninitialize();
    return 0;
}
