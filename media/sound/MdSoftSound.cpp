// Soft sounds and soft-sound players (MdSoftSound.h).
#include "MdSoftSound.h"

#include <cstring>

#include "MdASyncLoad.h"
#include "MdBaseFunc.h"
#include "MdFile.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdSoundBuffer.h"
#include "MdSoundConvert.h"
#include "MdSoundLoad.h"
#include "MdWindow.h"

namespace {

// PATH_UNITS counts char16_t units, not bytes. The two format tags are the values a WAVE header
// uses for integer PCM and IEEE float.
enum { PATH_UNITS = 1024, FORMAT_TAG_PCM = 1, FORMAT_TAG_FLOAT = 3 };

// The lock guards the player list and each player's stepping state, so whoever links, walks or
// steps players must hold it.
LIB_CRITICAL_SECTION *SoftSoundTypeLock() { return &g_HandleTypes[HANDLE_TYPE_SOFTSOUND].lock; }

// The acquire load keeps later reads of the sound system's state from being moved ahead of this
// check.
bool SoundSystemStarted() { return __atomic_load_n(&g_SoundSystem.initialised, __ATOMIC_ACQUIRE) != 0; }

// The record of a valid "SoftSound" handle of either variant.
SOFT_SOUND_DATA *AnySoftSound(int handle, int insideLoad) {
    // Callers get null for a negative handle, a handle of another type or a failed lookup, and
    // must test for it.
    if (handle < 0 || GetHandleType(handle) != HANDLE_TYPE_SOFTSOUND) return nullptr;
    // Loading tasks pass insideLoad and take the plain lookup, while ordinary callers go through
    // GetHandleRecordForUse.
    HANDLE_RECORD *r = insideLoad ? GetHandleRecord(handle) : GetHandleRecordForUse(handle, HANDLE_TYPE_SOFTSOUND);
    // The cast relies on the handle record lying at the start of SOFT_SOUND_DATA.
    return reinterpret_cast<SOFT_SOUND_DATA *>(r);
}

// The tag decides, not the bit depth, because 32 bits can be integer or float.
bool IsFloat(const SOFT_SOUND_DATA *s) { return s->format.formatTag == FORMAT_TAG_FLOAT; }
// A sample here covers all channels: 1000 samples of 16-bit stereo, block alignment 4, take 4000
// bytes.
int64_t SampleBytes(const SOFT_SOUND_DATA *s) { return s->sampleCount * s->format.blockAlign; }

// A format the soft sounds hold: 1 to 8 channels of 8, 16, 24 or 32 bits at 1 to
// MAX_SOFT_SOUND_RATE samples a second.
bool FormatAccepted(int channels, int bits, int rate) {
    return channels >= 1 && channels <= 8 && (bits == 8 || bits == 16 || bits == 24 || bits == 32) && rate > 0 &&
           rate <= MAX_SOFT_SOUND_RATE;
}

// Two soft sounds the conversions accept: equal sample counts and channels.
bool SameShape(const SOFT_SOUND_DATA *a, const SOFT_SOUND_DATA *b) {
    // Null on either side gives false, so callers may pass lookup results unchecked. The sample
    // rate is not compared. Equal counts and channels let the loops run both blocks with one
    // index.
    return a && b && a->sampleCount == b->sampleCount && a->format.channels == b->format.channels;
}

// Travels to the loading task as raw bytes, so it must stay trivially copyable. Only the image's
// address is carried: the image itself must remain in memory until the task has read it. A path
// goes separately as a string.
struct SoftLoadParams {
    SOUND_LOAD_PARAMS block;
    int handle;
    const void *image;
    int64_t size;
};

// Unpacks in the order of queueing, the parameter block first and then the path, with `at`
// carrying the read position. The string is read only when there is no image.
void LoadSoftSoundTask(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    SoftLoadParams p;
    std::memcpy(&p, UnpackLoadParamStruct(record->data, &at), sizeof p);
    const char16_t *path = p.image ? nullptr : UnpackLoadParamString(record->data, &at);
    const int result = LoadSoftSoundFromSource(&p.block, p.handle, path, p.image, p.size, 1);
    // Reports the end of the load on failure too, with the last argument marking a negative
    // result.
    EndHandleASyncLoad(p.handle, result, result < 0);
}

// Writes `frames` frames out of the player's ring and then `silence` silent frames into the output
// buffer at its write position.
void WritePlayerFrames(SOFT_SOUND_DATA *p, int frames, int silence) {
    const int align = p->format.blockAlign;
    const uint32_t dataBytes = uint32_t(frames) * uint32_t(align);
    const uint32_t bytes = dataBytes + uint32_t(silence) * uint32_t(align);
    void *part[2] = {nullptr, nullptr};
    uint32_t size[2] = {0, 0};
    // A failed lock returns before the ring, the queue count or the write position has changed, so
    // the same frames are still there for the next step.
    if (bytes == 0 || LockOutputBuffer(&p->buffer, uint32_t(p->writePos), bytes, &part[0], &size[0], &part[1],
                                       &size[1]) != 0)
        return;
    // 127 is the 8-bit zero level that the float conversions below use as well.
    const int silentByte = p->format.bitsPerSample == 8 ? 127 : 0;
    uint32_t data = dataBytes;
    // The locked region may come in two parts where it wraps past the buffer's end. With 600 bytes
    // of data and parts of 500 and 100, the first pass reads 500 from the ring and the second the
    // remaining 100. Whatever data does not fill becomes silence.
    for (int i = 0; i < 2; ++i) {
        if (!part[i]) continue;
        const uint32_t fromRing = data < size[i] ? data : size[i];
        if (fromRing) ReadRingBuffer(&p->ring, part[i], int(fromRing), 0);
        data -= fromRing;
        std::memset(static_cast<uint8_t *>(part[i]) + fromRing, silentByte, size[i] - fromRing);
    }
    // Only real frames leave the queue count; silence was never queued.
    p->queuedFrames -= frames;
    UnlockOutputBuffer(&p->buffer, part[0], size[0], part[1], size[1]);
    // Added in 64 bits before the remainder, so the sum cannot overflow. The buffer size is a
    // whole number of frames, which keeps the position on a frame boundary.
    p->writePos = int32_t((int64_t(p->writePos) + bytes) % p->bufferSize);
}

// One player's step (under the "SoftSound" type lock).
void ProcessPlayer(SOFT_SOUND_DATA *p) {
    uint32_t cursor = 0, writeCursor = 0;
    if (GetOutputBufferPosition(&p->buffer, &cursor, &writeCursor) != 0) return;
    const int64_t size = p->bufferSize;
    const int align = p->format.blockAlign;
    // The distance around the ring from `from` forward to `to`.
    auto ahead = [size](int64_t from, int64_t to) { return ((to - from) % size + size) % size; };
    // Distances are taken from the last cursor, so wrapping does no harm. With size 1000, last
    // cursor 900, silence at 950 and cursor 20, the silence is 50 ahead and the cursor 120 ahead,
    // so the player is starved.
    if (p->silenceStart >= 0 && !p->starved) {
        // Starved once the cursor has moved from where it was past the start of the silence.
        if (ahead(p->lastCursor, cursor) != 0 &&
            ahead(p->lastCursor, p->silenceStart) < ahead(p->lastCursor, cursor))
            p->starved = 1;
        else
            p->lastCursor = int32_t(cursor);
    }
    // d is the point one step behind the write position, wrapped into the buffer.
    int64_t d = int64_t(p->writePos) - p->step;
    if (d < 0) d += size;
    // Only while the cursor lies between d and the write position is anything written.
    if (ahead(d, cursor) >= ahead(d, p->writePos)) return;
    // Brings the write position back to two steps ahead of the cursor. With frames of 4 bytes,
    // step 400, write position 1000 and cursor 700, d is 600 and 500 bytes or 125 frames are
    // wanted, which moves the write position to 1500.
    const int wanted = int((p->step + ahead(d, cursor)) / align);
    int frames = 0, silence = 0;
    // A queue shorter than wanted is written as it is, without padding. Silence is chosen only
    // when the queue is empty, so frames and silence are never both nonzero.
    if (p->queuedFrames >= wanted) frames = wanted;
    else if (p->queuedFrames > 0) frames = p->queuedFrames;
    else silence = wanted;
    // Only the first silent block sets the mark; later ones extend the same silence and must not
    // move its start.
    if (silence && p->silenceStart == -1) {
        p->silenceStart = int32_t((int64_t(p->writePos) + int64_t(frames) * align) % size);
        p->lastCursor = int32_t(cursor);
        p->starved = 0;
    } else if (frames && p->starved) {
        // Real frames after starvation clear the marks, so the next silence is recorded afresh.
        p->starved = 0;
        p->lastCursor = 0;
        p->silenceStart = -1;
    }
    WritePlayerFrames(p, frames, silence);
}

// Walks the player list (the caller holds the "SoftSound" type lock).
template <class F> void ForEachPlayer(F f) {
    // The next node is read before the call, so f may unlink the node it is given. The walk ends
    // at the tail sentinel or at null.
    for (HANDLE_LIST_NODE *n = g_SoundSystem.softPlayerListHead.next; n && n != &g_SoundSystem.softPlayerListTail;) {
        HANDLE_LIST_NODE *next = n->next;
        f(static_cast<SOFT_SOUND_DATA *>(n->record));
        n = next;
    }
}

} // namespace

// Refuses players, which keeps the sample functions below away from records that hold a ring
// instead of a sample block.
SOFT_SOUND_DATA *GetSoftSoundData(int handle, int insideLoad) {
    SOFT_SOUND_DATA *s = AnySoftSound(handle, insideLoad);
    return s && !s->isPlayer ? s : nullptr;
}

// Fills the record of an existing handle as a sound with its sample block or as a player with its
// ring and output buffer. A failure can leave the record partly filled, so a caller that made the
// handle must delete it.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t sampleCount,
                     int insideLoad) {
    if (!SoundSystemStarted()) return -1;
    SOFT_SOUND_DATA *s = AnySoftSound(handle, insideLoad);
    if (!s) return -1;
    // Float samples are 32 bits whatever depth was asked for, and this has to precede the format
    // check.
    if (isFloat) bits = 32;
    if (!FormatAccepted(channels, bits, rate)) return -1;
    s->isPlayer = isPlayer ? 1 : 0;
    SOUND_WAVE_FORMAT &f = s->format;
    f.formatTag = isFloat ? FORMAT_TAG_FLOAT : FORMAT_TAG_PCM;
    f.channels = uint16_t(channels);
    f.samplesPerSec = uint32_t(rate);
    // Bytes of one frame over all channels: 6 channels of 24 bits give 18.
    f.blockAlign = uint16_t(channels * (bits / 8));
    f.avgBytesPerSec = uint32_t(rate) * f.blockAlign;
    f.bitsPerSample = uint16_t(bits);
    f.extraSize = 0;
    if (!s->isPlayer) {
        // The size in 64 bits: a count times the block alignment must not wrap to a short block.
        if (sampleCount < 0 || sampleCount > MAX_SOFT_SOUND_BYTES / f.blockAlign) return -1;
        // An earlier block is not freed here; a caller that refills a sound frees it first, as
        // LoadSoftSoundFromSource does.
        s->sampleCount = sampleCount;
        s->samples = LIB_ALLOC(size_t(sampleCount * f.blockAlign) + 1); // +1: an empty sound has a block
        if (!s->samples) {
            WriteLogUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
            return -1;
        }
        return 0;
    }
    InitRingBuffer(&s->ring);
    s->queuedFrames = 0;
    const uint32_t perSecond = f.avgBytesPerSec & 0xFFFFFF;
    // The byte rate is already a multiple of the block alignment, so rounding up to whole frames
    // matters only when the mask has cut off high bits.
    s->bufferSize = int32_t(f.blockAlign * ((perSecond + f.blockAlign - 1) / f.blockAlign));
    if (s->bufferSize <= 0 || CreateOutputBuffer(&s->buffer, uint32_t(s->bufferSize), &f, nullptr, 0) != 0) {
        WriteLogUtf16(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
        return -1;
    }
    s->writePos = 0;
    // -1 means no silence is marked; 0 would be a valid buffer position.
    s->silenceStart = -1;
    s->lastCursor = 0;
    s->starved = 0;
    // ProcessSoftSoundPlayers passes over the player until this is set.
    s->playing = 0;
    // This is 1/32 of a second of data, multiplied in 64 bits to avoid overflow. 16-bit stereo at
    // 44100 gives 176400 * 8 / 256 = 5512 bytes, already 1378 whole frames.
    const uint32_t eighth = uint32_t(uint64_t(f.avgBytesPerSec) * 8 / 256);
    s->step = int32_t(f.blockAlign * ((eighth + f.blockAlign - 1) / f.blockAlign));
    // Linking comes last and under the lock, so a walk of the list never meets a player that is
    // half set up.
    LIB_CS_GUARD(SoftSoundTypeLock());
    LinkHandleListNode(&g_SoundSystem.softPlayerListHead, &s->playerNode, handle, s);
    return 0;
}

// With copyFormatFrom at 0 or above, that sound's format replaces the four format arguments; a
// player or an invalid handle there fails. In a queued creation the lookup happens when the task
// runs, so the sound must still exist then.
int SetupSoftSoundHandle(int handle, int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                         int copyFormatFrom, int insideLoad) {
    if (copyFormatFrom >= 0) {
        SOFT_SOUND_DATA *from = GetSoftSoundData(copyFormatFrom, insideLoad);
        if (!from) return -1;
        channels = from->format.channels;
        bits = from->format.bitsPerSample;
        rate = int(from->format.samplesPerSec);
        isFloat = IsFloat(from) ? 1 : 0;
    }
    return AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, sampleCount, insideLoad);
}

namespace {

// Copied to the task as raw bytes, so it must stay trivially copyable.
struct SoftCreateParams {
    int handle, isPlayer, channels, bits, rate, isFloat, copyFormatFrom;
    int64_t sampleCount;
};

// Runs the same setup as the direct path, with insideLoad set, and reports the result through
// EndHandleASyncLoad.
void CreateSoftSoundTask(ASYNC_LOAD_RECORD *record) {
    int at = 0;
    SoftCreateParams p;
    std::memcpy(&p, UnpackLoadParamStruct(record->data, &at), sizeof p);
    const int result = SetupSoftSoundHandle(p.handle, p.isPlayer, p.channels, p.bits, p.rate, p.sampleCount,
                                            p.isFloat, p.copyFormatFrom, 1);
    EndHandleASyncLoad(p.handle, result, result < 0);
}

}  // namespace

int CreateSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t sampleCount, int isFloat,
                          int copyFormatFrom, int asynchronousEnabled, int insideLoad) {
    if (!SoundSystemStarted()) return -1;
    if (!insideLoad) WaitWhileInactive();
    const int handle = CreateTypedHandle(HANDLE_TYPE_SOFTSOUND, 0, -1);
    if (handle < 0) return -1;
    // The queued path returns the handle before setup has run, so bad arguments show only in the
    // task's result. A call from inside a load is carried out directly.
    if (asynchronousEnabled && !insideLoad) {
        const SoftCreateParams p{handle, isPlayer, channels, bits, rate, isFloat, copyFormatFrom, sampleCount};
        if (!QueueSoundLoad(handle, CreateSoftSoundTask, &p, int(sizeof p), nullptr)) {
            DeleteTypedHandle(handle);
            return -1;
        }
        return handle;
    }
    if (SetupSoftSoundHandle(handle, isPlayer, channels, bits, rate, sampleCount, isFloat, copyFormatFrom,
                             insideLoad) != 0) {
        // Deletes the handle along with whatever a failed setup had already put in its record.
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

// -1 means no sound to copy the format from.
int MakeSoftSound(int channels, int bits, int rate, int64_t sampleCount, int isFloat) {
    return CreateSoftSoundHandle(0, channels, bits, rate, sampleCount, isFloat, -1, IsASyncLoadEnabled(), 0);
}

// Decodes a file or memory image completely to PCM, then replaces the sound's samples. The stream
// and converter are closed on both outcomes before the sound is touched, so a decoding failure
// leaves its old samples in place.
int LoadSoftSoundFromSource(const SOUND_LOAD_PARAMS *block, int handle, const char16_t *path, const void *image,
                            int64_t size, int insideLoad) {
    SOFT_SOUND_DATA *s = AnySoftSound(handle, insideLoad);
    if (!s || s->isPlayer) return -1;
    STREAM_ACCESS_HANDLE set{};
    if (path) {
        const FILE_STREAM f = OpenFileStream(path, 0, 0, 0);
        if (!f) return -1; // a missing file is no message of its own
        set = STREAM_ACCESS_HANDLE{*GetFileHandleStreamFuncs(), reinterpret_cast<void *>(f)};
    } else {
        if (!image || size < 0) return -1;
        set = STREAM_ACCESS_HANDLE{*GetMemoryStreamFuncs(), OpenMemoryStream(image, size_t(size))};
        if (!set.handle) return -1;
    }
    // Zeroed memory, because the converter is set up in place without a constructor.
    SOUND_CONVERT *convert = static_cast<SOUND_CONVERT *>(LIB_ALLOC_ZEROED(sizeof(SOUND_CONVERT)));
    if (!convert ||
        OpenSoundConverter(convert, &set, block->decoderDisableBits, block->decoderSettingA, block->decoderSettingB) != 0) {
        LIB_FREE(convert);
        set.funcs.Close(set.handle);
        WriteLogUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    SOUND_WAVE_FORMAT format{};
    void *pcm = nullptr;
    int64_t bytes = 0;
    // The result is tested only after the converter and stream are closed, so one sequence of
    // closes serves both outcomes. The PCM block outlives the converter and is freed below.
    const int converted = ConvertWholeSound(convert, &format, &pcm, &bytes);
    CloseSoundConverter(convert);
    LIB_FREE(convert);
    set.funcs.Close(set.handle);
    if (converted != 0) {
        WriteLogUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        return -1;
    }
    LIB_FREE(s->samples);
    // Cleared at once, so a failure in AddSoftSoundData cannot leave a pointer to the freed block.
    s->samples = nullptr;
    s->sampleCount = 0;
    // A zero alignment is caught before the division. The division drops an incomplete last frame:
    // 1003 bytes at alignment 4 become 250 samples, and 1000 bytes are copied.
    const int result =
        format.blockAlign == 0
            ? -1
            : AddSoftSoundData(handle, 0, format.channels, format.bitsPerSample, int(format.samplesPerSec),
                               format.formatTag == FORMAT_TAG_FLOAT, bytes / format.blockAlign, insideLoad);
    if (result == 0) std::memcpy(s->samples, pcm, size_t(SampleBytes(s)));
    LIB_FREE(pcm);
    return result;
}

int CreateSoftSoundFromFile(const SOUND_LOAD_PARAMS *block, const char16_t *path, const void *image, int64_t size,
                            int asynchronousEnabled, int insideLoad) {
    if (!SoundSystemStarted()) return -1;
    const int handle = CreateTypedHandle(HANDLE_TYPE_SOFTSOUND, 0, -1);
    if (handle < 0) return -1;
    char16_t full[PATH_UNITS];
    // Resolved before queueing, so the task opens the path as it stood at the time of the call.
    if (path && ResolveFullPath(path, full, sizeof full, nullptr) != 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    const char16_t *source = path ? full : nullptr;
    if (asynchronousEnabled && !insideLoad) {
        // A path takes precedence: the image is nulled, because the task uses a non-null image to
        // decide which source to open.
        SoftLoadParams p{*block, handle, path ? nullptr : image, size};
        if (!QueueSoundLoad(handle, LoadSoftSoundTask, &p, int(sizeof p), source)) {
            DeleteTypedHandle(handle);
            return -1;
        }
        return handle;
    }
    if (LoadSoftSoundFromSource(block, handle, source, image, size, insideLoad) != 0) {
        DeleteTypedHandle(handle);
        return -1;
    }
    return handle;
}

int DeleteSoftSoundHandle(int handle) {
    // Players are refused here, so this deletes sounds only.
    if (!GetSoftSoundData(handle, 0)) return -1;
    return DeleteTypedHandle(handle);
}

// Null output pointers are skipped, so a caller can ask for single values.
int GetSoftSoundFormat(int handle, int *channels, int *bits, int *rate, int *isFloat) {
    const SOFT_SOUND_DATA *s = GetSoftSoundData(handle, 0);
    if (!s) return -1;
    if (channels) *channels = s->format.channels;
    if (bits) *bits = s->format.bitsPerSample;
    if (rate) *rate = int(s->format.samplesPerSec);
    if (isFloat) *isFloat = IsFloat(s) ? 1 : 0;
    return 0;
}

int64_t GetSoftSoundSampleCount(int handle) {
    const SOFT_SOUND_DATA *s = GetSoftSoundData(handle, 0);
    // -1 means an invalid handle or a player; 0 is an empty sound.
    return s ? s->sampleCount : -1;
}

int ConvertSoftSoundFloatToPcm(int source, int destination) {
    const SOFT_SOUND_DATA *src = GetSoftSoundData(source, 0);
    SOFT_SOUND_DATA *dst = GetSoftSoundData(destination, 0);
    if (!SameShape(src, dst) || !IsFloat(src) || IsFloat(dst)) return -1;
    const float *in = static_cast<const float *>(src->samples);
    // Counts single values over all channels, since the conversion treats each alike.
    const int64_t count = src->sampleCount * src->format.channels;
    if (dst->format.bitsPerSample == 8) {
        uint8_t *out = static_cast<uint8_t *>(dst->samples);
        for (int64_t i = 0; i < count; ++i) {
            const float v = (in[i] == in[i] ? in[i] : 0.0f) * 128.0f + 127.0f; // NaN as silence
            // Clamped before the cast, as converting an out-of-range float to an integer is
            // undefined. 0.0 gives 127, 0.5 gives 191, 1.0 gives 255, and -1.0 comes to -1 and is
            // held at 0.
            out[i] = uint8_t(v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v));
        }
    } else if (dst->format.bitsPerSample == 16) {
        int16_t *out = static_cast<int16_t *>(dst->samples);
        for (int64_t i = 0; i < count; ++i) {
            // NaN is replaced first because it would pass both limit tests and reach the cast. 0.5
            // gives 16384, while 1.0 comes to 32768 and is held at 32767.
            const float v = (in[i] == in[i] ? in[i] : 0.0f) * 32768.0f;
            out[i] = int16_t(v <= -32768.0f ? -32768 : v >= 32767.0f ? 32767 : int(v));
        }
    }
    return 0;
}

int ConvertSoftSoundPcmToFloat(int source, int destination) {
    const SOFT_SOUND_DATA *src = GetSoftSoundData(source, 0);
    SOFT_SOUND_DATA *dst = GetSoftSoundData(destination, 0);
    if (!SameShape(src, dst) || IsFloat(src) || !IsFloat(dst)) return -1;
    float *out = static_cast<float *>(dst->samples);
    const int64_t count = src->sampleCount * src->format.channels;
    if (src->format.bitsPerSample == 8) {
        const uint8_t *in = static_cast<const uint8_t *>(src->samples);
        // Mirrors the 8-bit scale above: 127 gives 0.0, 255 gives 1.0 and 0 gives -0.9921875.
        for (int64_t i = 0; i < count; ++i) out[i] = float(int(in[i]) - 127) * (1.0f / 128.0f);
    } else if (src->format.bitsPerSample == 16) {
        const int16_t *in = static_cast<const int16_t *>(src->samples);
        for (int64_t i = 0; i < count; ++i) out[i] = float(in[i]) * (1.0f / 32768.0f);
    } else if (src->format.bitsPerSample == 24) {
        // 24-bit data comes from the decoders as stored: without it a speed change would be silent.
        const uint8_t *in = static_cast<const uint8_t *>(src->samples);
        for (int64_t i = 0; i < count; ++i, in += 3) {
            // The three little-endian bytes go to the top of the word, so the shift back down
            // extends the sign. Bytes 00 00 80 give -8388608, which scales to -1.0.
            const int32_t v = int32_t(uint32_t(in[0]) << 8 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 24) >> 8;
            out[i] = float(v) * (1.0f / 8388608.0f);
        }
    }
    return 0;
}

// Copies between equal formats only, tag included, so 32-bit integer and float never mix. Sample
// rates may differ.
int CopySoftSoundData(int source, int destination) {
    const SOFT_SOUND_DATA *src = GetSoftSoundData(source, 0);
    SOFT_SOUND_DATA *dst = GetSoftSoundData(destination, 0);
    if (!SameShape(src, dst) || src->format.formatTag != dst->format.formatTag ||
        src->format.bitsPerSample != dst->format.bitsPerSample)
        return -1;
    // Copying a sound onto itself succeeds without a memcpy, whose blocks must not overlap.
    if (src != dst) std::memcpy(dst->samples, src->samples, size_t(SampleBytes(src)));
    return 0;
}

int ProcessSoftSoundPlayers() {
    if (!SoundSystemStarted()) return -1;
    // Held for the whole walk, as ForEachPlayer and ProcessPlayer require.
    LIB_CS_GUARD(SoftSoundTypeLock());
    ForEachPlayer([](SOFT_SOUND_DATA *p) {
        if (p->playing) ProcessPlayer(p);
    });
    return 0;
}

// Stops the players' buffers on deactivation and restarts them on return, leaving `playing` as it
// was.
int PauseSoftSoundPlayers(int deactivated) {
    if (!SoundSystemStarted()) return -1;
    LIB_CS_GUARD(SoftSoundTypeLock());
    ForEachPlayer([deactivated](SOFT_SOUND_DATA *p) {
        if (!p->buffer.valid) return;
        if (deactivated) {
            // A repeated deactivation must not overwrite wasPlaying with the already stopped
            // state.
            if (p->paused) return;
            const int playing = IsOutputBufferPlaying(&p->buffer);
            // When the state cannot be read, the player is left unmarked, so the return does not
            // restart it.
            if (playing < 0) return;
            p->paused = 1;
            p->wasPlaying = playing ? 1 : 0;
            if (playing) StopOutputBuffer(&p->buffer, 1);
        } else {
            // Restarts only what was stopped here and is still meant to play; a player whose
            // `playing` was cleared meanwhile stays stopped.
            if (p->paused && p->wasPlaying && p->playing) PlayOutputBuffer(&p->buffer, 1);
            p->paused = 0;
        }
    });
    return 0;
}
