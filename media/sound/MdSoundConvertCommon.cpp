// The converter's common operations (MdSoundConvert.h): the decoder order of the open, block-wise
// reading, seeking, the whole conversion and the queries, dispatched on the decoder in use.
#include "MdSoundConvertInternal.h"
#include "MdSoundConvertPlatformInternal.h"
#include "MdMemory.h"

#include <cstring>
#include <limits>

namespace {

bool g_started = false;

// The whole conversion of a decoder whose length is only a claim of the data starts with at most
// this much and doubles as the data arrives.
const int64_t kWholeInitialCapacity = int64_t(4) << 20;

// `wanted`: the bytes the read still wants (0 for the open's first block).
int DecodeBlock(SOUND_CONVERT *c, int64_t wanted) {
    switch (c->method) {
    case SOUND_CONVERT_WAVE: return DecodeWaveBlock(c);
    case SOUND_CONVERT_VORBIS: return DecodeVorbisBlock(c);
    case SOUND_CONVERT_OPUS: return DecodeOpusBlock(c);
    default: return DecodePlatformBlock(c, wanted);
    }
}

int SeekMethod(SOUND_CONVERT *c, int64_t sample) {
    switch (c->method) {
    case SOUND_CONVERT_WAVE: return SeekWaveConverter(c, sample);
    case SOUND_CONVERT_VORBIS: return SeekVorbisConverter(c, sample);
    case SOUND_CONVERT_OPUS: return SeekOpusConverter(c, sample);
    default: return SeekPlatformConverter(c, sample);
    }
}

int CloseMethod(SOUND_CONVERT *c) {
    switch (c->method) {
    case SOUND_CONVERT_WAVE: return CloseWaveConverter(c);
    case SOUND_CONVERT_VORBIS: return CloseVorbisConverter(c);
    case SOUND_CONVERT_OPUS: return CloseOpusConverter(c);
    default: return ClosePlatformConverter(c);
    }
}

// A sample number within what a byte position of this format can express.
int64_t ClampSample(const SOUND_CONVERT *c, int64_t sample) {
    if (sample < 0) return 0;
    const int64_t align = c->outFormat.blockAlign ? c->outFormat.blockAlign : 1;
    const int64_t most = std::numeric_limits<int64_t>::max() / align;
    return sample > most ? most : sample;
}

// A block of this many bytes can be asked of the allocator (a 32-bit build cannot hold 4 GB).
bool IsAllocatable(int64_t bytes) { return bytes >= 0 && uint64_t(bytes) <= std::numeric_limits<size_t>::max() / 2; }

// Reads everything into a block that grows with the data, up to `size` bytes.
int ReadWholeGrowing(SOUND_CONVERT *c, int64_t size, uint8_t **out, int64_t *outBytes) {
    int64_t capacity = size < kWholeInitialCapacity ? size : kWholeInitialCapacity;
    uint8_t *buffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(capacity)));
    if (!buffer) return -1;
    int64_t done = 0;
    while (done < size) {
        if (done == capacity) {
            const int64_t grown = capacity > size / 2 ? size : capacity * 2;
            uint8_t *bigger =
                IsAllocatable(grown) ? static_cast<uint8_t *>(LIB_REALLOC(buffer, size_t(grown))) : nullptr;
            if (!bigger) {
                LIB_FREE(buffer);
                return -1;
            }
            buffer = bigger;
            capacity = grown;
        }
        int64_t want = capacity - done;
        if (want > std::numeric_limits<int32_t>::max()) want = std::numeric_limits<int32_t>::max();
        const int32_t got = ReadSoundConverter(c, buffer + done, uint32_t(want));
        if (got <= 0) break;
        done += got;
    }
    *out = buffer;
    *outBytes = done;
    return 0;
}

// The decoders a file's signature leaves out (SOUND_DECODER_NO_* bits): an Ogg file ("OggS") is
// the layer's Ogg decoders' alone, a MIDI file ("MThd", or a RIFF "RMID" file) no decoder's (the
// MIDI player plays it; a system decoder with a MIDI synthesizer would make it a sound), and an
// MP3 file (a frame at the start) goes to the platform's decoders only when the frame scan finds
// its audio. The system's decoders guess at what they are given and find a frame of noise in
// random bytes after such a signature; the layer's own read all that plays. An ID3v2 tag at the
// start is no MP3 of itself: taggers put one before FLAC, ADTS AAC, Ogg and WAVE too, and a new
// one before an old one. When the scan finds no MPEG audio behind them, a file of such a kind
// right behind the tags (and the zero bytes between and after them) goes to the system's decoders
// but the MP3 ones, which read what lies behind tags; other bytes go to none.
int DecodersLeftOutBySignature(SOUND_CONVERT *c) {
    const int mp3 = SOUND_DECODER_NO_ACM_MP3 | SOUND_DECODER_NO_GRAPH_MP3;
    const int platform = SOUND_DECODER_NO_ACM_WAVE | mp3 | SOUND_DECODER_NO_MEDIA_FOUNDATION;
    uint8_t head[12] = {};
    if (!ReadConvertStreamAt(c, 0, head, 4)) return 0;
    if (std::memcmp(head, "OggS", 4) == 0) return platform;
    if (std::memcmp(head, "MThd", 4) == 0) return platform;
    if (std::memcmp(head, "RIFF", 4) == 0 && ReadConvertStreamAt(c, 0, head, 12) &&
        std::memcmp(head + 8, "RMID", 4) == 0)
        return platform;
    const bool tagged = std::memcmp(head, "ID3", 3) == 0;
    MP3_FRAME_INFO frame;
    if (!tagged && ParseMp3FrameHeader(head, &frame) != 0) return 0;
    MP3_SCAN_RESULT scan;
    if (ScanMp3Stream(c, ConvertStreamLength(c), &scan) == 0) return 0;
    if (!tagged) return platform;
    uint8_t behind[kKindBehindTagBytes];
    size_t got = 0;
    const int64_t tags = Id3v2TagsEnd(ReadConvertSourceAt, c, ConvertStreamLength(c));
    if (tags > 0 && SeekConvertStream(c, tags, 0) == 0) got = ReadConvertStream(c, behind, sizeof behind);
    return IsOtherKindBehindId3v2Tag(behind, got) ? mp3 : platform;
}

} // namespace

bool IsPlayableSoundFormat(const SOUND_WAVE_FORMAT &f) {
    const bool wholeBytes = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24;
    return f.formatTag == 1 && wholeBytes && f.channels >= 1 && f.channels <= SOUND_PLAYABLE_MAX_CHANNELS &&
           f.samplesPerSec >= SOUND_PLAYABLE_MIN_RATE && f.samplesPerSec <= SOUND_PLAYABLE_MAX_RATE &&
           f.blockAlign == f.channels * (f.bitsPerSample / 8);
}

int StartSoundConverters() {
    if (g_started) return -1;
    if (StartPlatformConverters() != 0) return -1;
    g_started = true;
    return 0;
}

int EndSoundConverters() {
    if (!g_started) return -1;
    EndPlatformConverters();
    g_started = false;
    return 0;
}

int OpenSoundConverter(SOUND_CONVERT *c, const STREAM_ACCESS_HANDLE *streamSet, int decoderDisableBits,
                       int vorbisSampleBytes, int setting) {
    if (!c || !streamSet || !streamSet->funcs.Read || !streamSet->funcs.Seek || !streamSet->funcs.Tell)
        return -1;
    std::memset(static_cast<void *>(c), 0, sizeof *c);
    if (setting != 0) return -1;
    c->vorbisSampleBytes = vorbisSampleBytes == 1 ? 1 : 2;
    c->setting = setting;
    c->stream = *streamSet;
    c->loopStartPos = 0;

    decoderDisableBits |= DecodersLeftOutBySignature(c);
    SeekConvertStream(c, 0, 0);
    bool accepted = false;
    if (!(decoderDisableBits & SOUND_DECODER_NO_WAVE)) {
        accepted = OpenWaveConverter(c) == 0;
        if (!accepted) SeekConvertStream(c, 0, 0);
    }
    if (!accepted && !(decoderDisableBits & SOUND_DECODER_NO_VORBIS)) {
        accepted = OpenVorbisConverter(c) == 0;
        if (!accepted) SeekConvertStream(c, 0, 0);
    }
    if (!accepted && !(decoderDisableBits & SOUND_DECODER_NO_OPUS)) {
        accepted = OpenOpusConverter(c) == 0;
        if (!accepted) SeekConvertStream(c, 0, 0);
    }
    if (!accepted) accepted = OpenPlatformConverter(c, decoderDisableBits) == 0;
    if (!accepted) return -1;

    c->open = 0;
    c->atEnd = 0;
    c->block = IsPlayableSoundFormat(c->outFormat) && c->blockSize > 0 && IsAllocatable(c->blockSize)
                   ? static_cast<uint8_t *>(LIB_ALLOC(size_t(c->blockSize)))
                   : nullptr;
    c->blockValid = c->blockRead = c->position = 0;
    // The first block, which the first read hands out: a decoder that takes the data but gets no
    // sound from it refuses it as well.
    if (!c->block || DecodeBlock(c, 0) != 0 || c->blockValid <= 0 || c->blockValid > c->blockSize) {
        LIB_FREE(c->block);
        c->block = nullptr;
        CloseMethod(c);
        return -1;
    }
    c->open = 1;
    return 0;
}

int CloseSoundConverter(SOUND_CONVERT *c) {
    if (!c || !c->open) return -1;
    LIB_FREE(c->block);
    c->block = nullptr;
    CloseMethod(c);
    c->open = 0;
    return 0;
}

int32_t ReadSoundConverter(SOUND_CONVERT *c, void *dest, uint32_t bytes) {
    if (!c || !c->open || c->atEnd || bytes == 0 || !dest) return 0;
    int64_t left = bytes > uint32_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : bytes;
    uint8_t *out = static_cast<uint8_t *>(dest);
    int32_t done = 0;
    while (left > 0) {
        if (c->blockValid <= 0) {
            c->blockRead = 0;
            c->blockValid = 0;
            // A decoder that hands out nothing has no data left either.
            if (DecodeBlock(c, left) != 0 || c->blockValid <= 0 || c->blockValid > c->blockSize) {
                c->blockValid = 0;
                c->atEnd = 1;
                return done;
            }
        }
        const int64_t n = left < c->blockValid ? left : c->blockValid;
        std::memcpy(out + done, c->block + c->blockRead, size_t(n));
        c->blockValid -= n;
        c->blockRead += n;
        c->position += n;
        done += int32_t(n);
        left -= n;
    }
    return done;
}

int SeekSoundConverter(SOUND_CONVERT *c, int64_t sample) {
    if (!c || !c->open) return -1;
    sample = ClampSample(c, sample);
    const int64_t target = sample * c->outFormat.blockAlign;
    const int64_t distance = target - c->position;
    if (distance > -16 && distance < 16) return 0;
    const int result = SeekMethod(c, sample);
    c->atEnd = 0;
    return result;
}

int SetConverterLoopStart(SOUND_CONVERT *c, int64_t sample) {
    if (!c) return -1;
    c->loopStartPos = ClampSample(c, sample) * c->outFormat.blockAlign;
    return 0;
}

int ConvertWholeSound(SOUND_CONVERT *c, SOUND_WAVE_FORMAT *outFormat, void **outBuffer, int64_t *outBytes) {
    if (!c || !c->open || !outBuffer || !outBytes) return -1;
    const int64_t size = GetConvertedSize(c);
    if (size < 0) return -1;

    // From the start. A converter that has handed out nothing since its open (or a seek to 0) is
    // there already, with at most its first block decoded, and decodes on as a fresh decoder; any
    // other goes back, however near the start it is (the 16-byte rule of a seek would leave it
    // where it is).
    if (c->position != 0 || c->blockRead != 0 || c->atEnd) SeekMethod(c, 0);
    c->atEnd = 0;

    uint8_t *buffer = nullptr;
    int64_t count = 0;
    if (c->method == SOUND_CONVERT_WAVE) {
        // The WAVE length is bounded by the stream at the open: one exact block.
        if (!IsAllocatable(size)) return -1;
        buffer = static_cast<uint8_t *>(LIB_ALLOC(size_t(size)));
        if (!buffer) return -1;
        if (IsWaveSourcePlainPcm(c)) {
            SeekWaveConverter(c, 0); // straight from the data's start, past any block decoded
            count = int64_t(ReadConvertStream(c, buffer, size_t(size)));
            count -= count % c->outFormat.blockAlign;
            c->position = count;
        } else {
            while (count < size) {
                int64_t want = size - count;
                if (want > std::numeric_limits<int32_t>::max()) want = std::numeric_limits<int32_t>::max();
                const int32_t got = ReadSoundConverter(c, buffer + count, uint32_t(want));
                if (got <= 0) break;
                count += got;
            }
        }
    } else if (ReadWholeGrowing(c, size, &buffer, &count) != 0) {
        return -1;
    }

    if (outFormat) *outFormat = c->outFormat;
    *outBuffer = buffer;
    *outBytes = count;
    return 0;
}

int64_t GetConvertedSize(SOUND_CONVERT *c) {
    if (!c || !c->open) return -1;
    switch (c->method) {
    case SOUND_CONVERT_WAVE: return GetWaveConvertedSize(c);
    case SOUND_CONVERT_VORBIS: return GetVorbisConvertedSize(c);
    case SOUND_CONVERT_OPUS: return GetOpusConvertedSize(c);
    default: return GetPlatformConvertedSize(c);
    }
}

int GetConverterLoopArea(SOUND_CONVERT *c, int64_t *loopStart, int64_t *loopEnd) {
    if (loopStart) *loopStart = -1;
    if (loopEnd) *loopEnd = -1;
    if (!c || !c->open) return -1;
    int64_t start = -1, end = -1;
    int result = -1;
    if (c->method == SOUND_CONVERT_WAVE)
        result = GetWaveLoopArea(c, &start, &end);
    else if (c->method == SOUND_CONVERT_VORBIS)
        result = GetVorbisLoopArea(c, &start, &end);
    if (result != 0) return -1;
    if (loopStart) *loopStart = start;
    if (loopEnd) *loopEnd = end;
    return 0;
}

int GetConverterFormat(SOUND_CONVERT *c, SOUND_WAVE_FORMAT *outFormat) {
    if (!c || !outFormat) return -1;
    *outFormat = c->outFormat;
    return 0;
}

int IsConverterAtEnd(SOUND_CONVERT *c) { return c ? c->atEnd : 0; }
