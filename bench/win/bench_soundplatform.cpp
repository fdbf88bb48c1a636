// MP3 to PCM through one platform decoder under wine64: the whole file through the codec manager,
// the filter graph or the media reader, the best of five rounds. Prints the milliseconds per whole
// decode; scripts/bench-soundplatform.sh runs it once per decoder, each in a process of its own,
// beside libmpg123's decode of the same file (mp3decode, natively) and prints the ratios.
//
//   bench_soundplatform.exe <file.mp3> acm|graph|mf [runs]
#include <windows.h>
#include <objbase.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MdFile.h"
#include "MdMemory.h"
#include "MdSoundConvertPlatformInternal.h"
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
        std::fprintf(stderr, "usage: %s <file.mp3> acm|graph|mf [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<uint8_t> file = ReadAll(argv[1]);
    if (file.empty() || LoadAcmFunctions() != 0) {
        std::fprintf(stderr, "bench_soundplatform: no file or no codec manager\n");
        return 1;
    }
    // The apartment the filter graph conversion would start for itself.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int64_t bytes = DecodeWhole(file, way->only); // warms the system's libraries up
    if (bytes < 0) {
        std::printf("%s: not opened\n", way->name);
    } else {
        const double ns = NanosecondsPerCall(runs, [&] { DecodeWhole(file, way->only); });
        std::printf("%s: %.3f ms (%lld bytes)\n", way->name, ns / 1e6, static_cast<long long>(bytes));
    }
    FreeAcmFunctions();
    CoUninitialize();
    return 0;
}
