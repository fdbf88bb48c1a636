// The system player's source-reader path over a reader whose every answer comes from the input:
// frame sizes (odd, tiny, 0 or past the limit), rates with a 0 in them, durations, the sound's first
// stamp, and samples of random lengths (near each padding's size or not), time stamps and flags,
// met while the clock runs, loops, seeks and pauses at random. Each sample lies in a heap block of
// exactly its length, so a plane copy that reads past a short or odd sample is caught; no state may
// be left behind.
#include "ImageFuzz.h"

#include "MdImageLayer.h"
#include "MdMovie.h"
#include "MdMovieReader.h"

#include <memory>
#include <vector>

using namespace image_fuzz;

namespace {

Reader *g_in = nullptr;
std::unique_ptr<uint8_t[]> g_sample;
int g_outstanding = 0;

// A sample length: a padding's exact size, a few bytes off it, or anything.
size_t SampleLength(uint32_t w, uint32_t h) {
    const uint32_t kind = g_in->U8() % 4;
    MOVIE_READER_LAYOUT l{};
    const size_t room = MovieReaderLayout(w, h, size_t(1) << 26, &l) == 0
                            ? l.yPitch * l.yRows + 2 * l.chromaPitch * l.chromaRows
                            : 64;
    if (kind == 0) return room;
    if (kind == 1) return size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2) - (g_in->U8() % 4);
    if (kind == 2) return room + (g_in->U8() % 8) - 4;
    return g_in->U8() * 16;
}

MOVIE_READER_INFO g_info;

const MOVIE_READER_FUNCS kFuzzReader = {
    [] { return g_in->U8() % 16 == 0 ? -1 : 0; },
    [] {},
    [](const char16_t *, MOVIE_READER_INFO *info) -> MOVIE_READER * {
        if (g_in->U8() % 16 == 0) return nullptr;
        *info = g_info;
        return reinterpret_cast<MOVIE_READER *>(&g_info);
    },
    [](MOVIE_READER *, MOVIE_READER_SAMPLE *s) {
        *s = MOVIE_READER_SAMPLE{};
        const uint32_t kind = g_in->U8() % 16;
        if (g_in->n == 0 || kind == 0) {
            s->flags = MOVIE_READER_SAMPLE_END_OF_STREAM;
            return 0;
        }
        if (kind == 1) return -1;
        if (kind == 2) {
            s->flags = MOVIE_READER_SAMPLE_STREAM_TICK;
            return 0;
        }
        const size_t bytes = SampleLength(g_info.width, g_info.height) & 0xFFFFFF;
        g_sample.reset(new uint8_t[bytes ? bytes : 1]);
        for (size_t i = 0; i < bytes; ++i) g_sample[i] = uint8_t(i * 131 + 7);
        s->time = int64_t(g_in->U32()) * (g_in->U8() & 1 ? 1 : -1) * 16;
        s->data = g_sample.get();
        s->bytes = uint32_t(bytes);
        s->handle = g_sample.get();
        ++g_outstanding;
        return 0;
    },
    [](MOVIE_READER_SAMPLE *s) {
        const bool had = s->handle != nullptr;
        *s = MOVIE_READER_SAMPLE{};
        if (!had) return 0;
        --g_outstanding;
        return g_in->U8() % 32 == 0 ? -1 : 0;
    },
    [](MOVIE_READER *, int64_t) { return g_in->U8() % 8 == 0 ? -1 : 0; },
    [](MOVIE_READER *) {},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = (InitBaseImageLayer(), true);
    (void)tables;
    Reader in{data, size};
    g_in = &in;
    const uint32_t sides = in.U8();
    g_info = MOVIE_READER_INFO{};
    g_info.width = sides & 0x80 ? in.U32() % (kMovieReaderMaxSide + 2) : in.U8() % 41;
    g_info.height = sides & 0x40 ? in.U32() % (kMovieReaderMaxSide + 2) : in.U8() % 41;
    if (uint64_t(g_info.width) * g_info.height > (1u << 20)) g_info.height = 1; // keep each run small
    g_info.rateNumerator = in.U8() & 1 ? in.U32() : in.U8();
    g_info.rateDenominator = in.U8() & 1 ? in.U32() : in.U8();
    g_info.duration100ns = int64_t(in.U32()) * int64_t(in.U8()) * (in.U8() & 1 ? 1 : -1);
    const uint32_t sound = in.U8();
    g_info.audioStart100ns = sound & 1 ? int64_t(in.U32()) * 16 * (sound & 2 ? 1 : -1) : -1;

    const MOVIE_READER_FUNCS *saved = g_MovieReader;
    g_MovieReader = &kFuzzReader;
    MOVIE_HANDLE_DATA movie{};
    movie.paused = 1;
    MOVIE_READER_STATE *reader = nullptr;
    if (OpenMovieReader(&movie, u"fuzz.mp4", 0, &reader) == 0) {
        int64_t now = 0;
        for (int step = 0; step < 64 && in.n; ++step) {
            switch (in.U8() % 5) {
            case 0:
                movie.paused = int32_t(in.U8() & 1);
                movie.playMode = int32_t(in.U8() & 3);
                break;
            case 1:
                now += int64_t(in.U32() % 2000000);
                UpdateMovieReader(&movie, reader, now);
                break;
            case 2:
                SeekMovieReader(&movie, reader, int(in.U32() % 100000) - 10);
                break;
            case 3:
                SeekMovieReaderToFrame(&movie, reader, int64_t(in.U32() % 4096) - 2);
                break;
            default:
                SetMovieReaderRate(reader, 0.25 + (in.U8() % 16) * 0.25);
                break;
            }
        }
        ReleaseMovieReader(&movie, reader);
    }
    if (g_outstanding != 0 || movie.frameImage.pixels) __builtin_trap();
    g_MovieReader = saved;
    g_sample.reset();
    return 0;
}
