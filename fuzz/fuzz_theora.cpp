// The Theora decoder over arbitrary bytes (mutated Ogg Theora movies, with and without a Vorbis
// track): the open refuses or accepts, and an accepted movie plays frame by frame to its end (or as
// far as the budget reaches) with seeks on the way, converting every frame it shows. The last byte
// of the input steers the seeks and strides; it is not part of the file.
//
// Checked: a refusal leaves nothing allocated; the stream's facts are sound (frame rate finite and
// positive, frames counted, size within the coded frame); every current frame stays within the
// stream; the frame image holds the coded frame; the close (which stops the decode thread) frees
// everything. A hung decode thread hangs the run, which the driver reports.
//
// Seeds: scripts/make-theora-seeds.sh (the project's movie writer).
#include "MdImageLayer.h"
#include "MdMemory.h"
#include "MdTheora.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Frames one input plays at most (each a conversion of a frame of the coded size).
constexpr int kFrameBudget = 48;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const bool tables = (InitBaseImageLayer(), true);
    (void)tables;
    uint32_t steer = uint32_t(data[size - 1]) * 2654435761u + 1;
    --size;
    std::vector<uint8_t> image(data, data + size);
    const int countBefore = GetLibAllocCount();
    MEMORY_STREAM *memory = OpenMemoryStream(image.data(), image.size());
    if (!memory) return 0;
    THEORA_DECODE_STATE *s = OpenTheoraStream(GetMemoryStreamFuncs(), memory, 20, 0, 0);
    if (!s) {
        GetMemoryStreamFuncs()->Close(memory);
        Check(GetLibAllocCount() == countBefore);
        return 0;
    }
    THEORA_STREAM_INFO info;
    GetTheoraStreamInfo(s, &info);
    Check(std::isfinite(info.framesPerSecond) && info.framesPerSecond > 0);
    Check(info.frameCount > 0 && info.frameCount <= THEORA_MAX_TIME_FRAMES);
    Check(info.width <= s->frameImage.width && info.height <= s->frameImage.height);
    Check(s->frameImage.width <= THEORA_MAX_FRAME_SIDE && s->frameImage.height <= THEORA_MAX_FRAME_SIDE);

    for (int played = 0; played < kFrameBudget; ++played) {
        steer = steer * 1103515245u + 12345u;
        const uint32_t choice = (steer >> 8) % 16;
        if (choice == 0) {
            SeekTheoraFrame(s, int((steer >> 12) % uint32_t(info.frameCount + 2)) - 1);
        } else if (choice == 1) {
            AdvanceTheoraFrame(s, int((steer >> 12) % uint32_t(info.frameCount)));
        } else {
            AdvanceTheoraFrame(s, 1);
        }
        const int current = GetTheoraCurrentFrame(s);
        Check(current >= 0 && current < info.frameCount);
        ConvertTheoraFrame(s, 1, 1, 1, 0);
        if (played + 1 >= info.frameCount && choice > 1) break; // played to the end
    }
    CloseTheoraStream(s);
    GetMemoryStreamFuncs()->Close(memory);
    Check(GetLibAllocCount() == countBefore);
    return 0;
}
