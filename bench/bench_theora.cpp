// The Theora decoder against its peers, in the same run: the conversion of a 640 x 480 4:2:0 frame
// into XRGB32 against libswscale's YUV420P to BGRA, and the decode thread playing every frame of a
// 640 x 480 movie against a bare libtheora loop (packets in, pictures out) over the same file.
#include "BenchRatio.h"
#include "BenchSwscale.h"

#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdTheora.h"
#include "TheoraFileWriter.h"

#include <cstring>
#include <vector>


namespace {

constexpr int kW = 640, kH = 480, kFrames = 60;

// A frame with every sample different from its neighbours: Y rising along the rows, U and V by column.
struct Frame {
    std::vector<uint8_t> y, u, v, uv;
    THEORA_YUV_FRAME yuv;
    Frame() : y(kW * kH), u(kW * kH / 4), v(kW * kH / 4), uv(kW * kH / 2) {
        for (int i = 0; i < kW * kH; ++i) y[size_t(i)] = uint8_t(16 + (i * 7) % 220);
        for (int i = 0; i < kW * kH / 4; ++i) {
            u[size_t(i)] = uint8_t(16 + (i * 13) % 224);
            v[size_t(i)] = uint8_t(16 + (i * 29) % 224);
            uv[size_t(2 * i)] = u[size_t(i)];
            uv[size_t(2 * i + 1)] = v[size_t(i)];
        }
        yuv = THEORA_YUV_FRAME{y.data(), uv.data(), kW, kH, kW, kW / 2, kH / 2, kW};
    }
};

Frame &TheFrame() {
    static Frame f;
    return f;
}

void ConvertOurs(benchmark::State &state) {
    InitBaseImageLayer();
    BASEIMAGE out = {};
    AllocBaseImageXRGB32(kW, kH, &out);
    for (auto _ : state) {
        ConvertTheoraYuvToXRGB(&TheFrame().yuv, &out);
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    LIB_FREE(out.pixels);
}

#ifdef ZV_HAVE_SWSCALE
void ConvertReference(benchmark::State &state) {
    Frame &f = TheFrame();
    RunSwscaleYuv420ToBgra(state, f.y.data(), f.u.data(), f.v.data(), kW, kH);
}
#endif

const std::vector<uint8_t> &TheMovie() {
    static const std::vector<uint8_t> bytes = [] {
        zvtools::TheoraMovieSpec spec;
        spec.width = kW;
        spec.height = kH;
        spec.frameCount = kFrames;
        spec.splitHalves = true;
        spec.keyframeShift = 4;
        return zvtools::BuildTheoraMovie(spec);
    }();
    return bytes;
}

// Every frame brought into the stock by the decode thread, waited for one after another (the
// conversion asked for is the plane graphs, which the software renderer does not make: no copy).
void DecodeOurs(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = TheMovie();
    for (auto _ : state) {
        MEMORY_STREAM *m = OpenMemoryStream(bytes.data(), bytes.size());
        THEORA_DECODE_STATE *s = OpenTheoraStream(GetMemoryStreamFuncs(), m, 20, 0, 0);
        for (int f = 1; f < kFrames; ++f) {
            AdvanceTheoraFrame(s, 1);
            ConvertTheoraFrame(s, 0, 1, 0, 0);
        }
        CloseTheoraStream(s);
        GetMemoryStreamFuncs()->Close(m);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The same frames by libtheora alone: pages, packets, the decoder and its pictures.
void DecodeReference(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = TheMovie();
    for (auto _ : state) {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char *buffer = ogg_sync_buffer(&sync, long(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&sync, long(bytes.size()));
        theora_info info;
        theora_comment comment;
        theora_info_init(&info);
        theora_comment_init(&comment);
        theora_state decoder;
        ogg_stream_state stream;
        ogg_page page;
        ogg_packet packet;
        bool streamReady = false, decoderReady = false;
        int headers = 0, frames = 0;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!streamReady) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamReady = true;
            }
            ogg_stream_pagein(&stream, &page);
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                if (headers < 3) {
                    theora_decode_header(&info, &comment, &packet);
                    if (++headers == 3) decoderReady = theora_decode_init(&decoder, &info) == 0;
                    continue;
                }
                theora_decode_packetin(&decoder, &packet);
                yuv_buffer yuv;
                theora_decode_YUVout(&decoder, &yuv);
                benchmark::DoNotOptimize(yuv.y);
                ++frames;
            }
        }
        if (decoderReady) theora_clear(&decoder);
        if (streamReady) ogg_stream_clear(&stream);
        theora_comment_clear(&comment);
        theora_info_clear(&info);
        ogg_sync_clear(&sync);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(ConvertOurs)->Name("TheoraToXRGB640x480/Ours");
#ifdef ZV_HAVE_SWSCALE
BENCHMARK(ConvertReference)->Name("TheoraToXRGB640x480/Reference");
#endif
// The decode runs on the stream's own thread: both sides are timed by the processor time of the
// whole process.
BENCHMARK(DecodeOurs)->Name("TheoraDecodeAhead640x480/Ours")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(DecodeReference)->Name("TheoraDecodeAhead640x480/Reference")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

RATIO_BENCHMARK_MAIN();
