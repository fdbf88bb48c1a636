// The converter's Ogg decoders: Ogg Vorbis through vorbisfile and Ogg Opus through opusfile, both
// reading the converter's stream through callbacks over its stream-access table. Vorbis delivers
// 8- or 16-bit PCM at the stream's rate and reads its loop from the "LOOPSTART=" and
// "LOOPLENGTH=" comments; Opus delivers 16-bit PCM at 48,000 Hz.
#include "MdSoundConvertInternal.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// Counts bytes in both decoders: Vorbis passes it to ov_read as it stands, while Opus halves it,
// since op_read counts 16-bit values (4096 bytes are 2048 values).
const int64_t kOggBlockSize = 4096;
// A decode that meets this many holes (lost or damaged pages) in a row ends the data.
const int kMaxHolesInRow = 64;

// Built in place inside the converter's methodState, so the library's own record is held by value
// and has no separate allocation to free. Both loop ends are -1 when the stream states no usable
// loop.
struct VorbisState {
    int32_t readerOpen;
    OggVorbis_File file;
    int32_t sampleBytes; // 1 unsigned 8-bit, 2 signed 16-bit
    int64_t storedLoopStart;
    int64_t storedLoopEnd;
};

// The frame size fixed at the open is kept so that each decoded block's channel count can be
// checked against the format already handed out.
struct OpusState {
    int32_t readerOpen;
    OggOpusFile *file;
    int32_t frameBytes; // channels x 2
};

STREAM_ACCESS_HANDLE *Source(void *source) { return static_cast<STREAM_ACCESS_HANDLE *>(source); }

// ---- callbacks over the stream-access table (the source is the converter's `stream`) ---------

size_t OggStreamRead(void *ptr, size_t size, size_t count, void *source) {
    if (!source) return 0;
    errno = 0; // vorbisfile takes an empty read with errno set for a read error
    return Source(source)->funcs.Read(ptr, size, count, Source(source)->handle);
}

int OggStreamSeek(void *source, ogg_int64_t offset, int whence) {
    if (!source) return -1;
    return Source(source)->funcs.Seek(Source(source)->handle, offset, whence);
}

long OggStreamTell(void *source) {
    if (!source) return -1;
    return long(Source(source)->funcs.Tell(Source(source)->handle));
}

int OggStreamClose(void *) { return 0; } // the stream's owner closes it

// opusfile takes a negative return for a read error and 0 for the end of the data. The count is
// capped at the request, so the library is never told of more bytes than its buffer holds.
int OpusStreamRead(void *source, unsigned char *ptr, int bytes) {
    if (!source) return -1;
    if (bytes <= 0) return 0;
    const size_t got = Source(source)->funcs.Read(ptr, 1, size_t(bytes), Source(source)->handle);
    return got > size_t(bytes) ? bytes : int(got);
}

int OpusStreamSeek(void *source, opus_int64 offset, int whence) { return OggStreamSeek(source, offset, whence); }

opus_int64 OpusStreamTell(void *source) {
    if (!source) return -1;
    return Source(source)->funcs.Tell(Source(source)->handle);
}

// A negative count, which both libraries return when the total cannot be told, becomes -1 whatever
// the frame size. The limit is tested by division before multiplying, so the product itself never
// overflows; callers pass a non-negative `b`.
int64_t SaturatingProduct(int64_t a, int64_t b) {
    if (a < 0) return -1;
    return b != 0 && a > kInt64Max / b ? kInt64Max : a * b;
}

// strtoll over a counted text: white space, a sign, digits; saturating.
int64_t ParseTagNumber(const char *text, int length) {
    int i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Gathered unsigned, because the magnitude of the smallest 64-bit number is one more than the
    // largest positive one. Text without digits leaves 0.
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(kInt64Max) + 1 : uint64_t(kInt64Max);
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        // Tests before multiplying: with the positive limit ending in 5807, a value of
        // 922337203685477580 still takes the digit 7 and gives the limit exactly, but an 8
        // saturates. Once at the limit, further digits keep it there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative) return int64_t(value);
    // The smallest number is returned by name, since its magnitude does not fit int64_t and could
    // not be negated after the cast.
    return value == uint64_t(kInt64Max) + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(value);
}

} // namespace

void ReadLoopTags(const char *const *comments, const int *lengths, int count, int64_t *loopStart,
                  int64_t *loopLength) {
    *loopStart = *loopLength = -1;
    for (int i = 0; i < count; ++i) {
        const char *text = comments[i];
        const int length = lengths[i];
        if (!text || length < 0) continue;
        // The length is checked before the comparison because the text need not be terminated. The
        // match is exact, upper case included, and a tag with nothing after the "=" counts as 0,
        // not as absent.
        if (length >= 10 && std::memcmp(text, "LOOPSTART=", 10) == 0)
            *loopStart = ParseTagNumber(text + 10, length - 10);
        else if (length >= 11 && std::memcmp(text, "LOOPLENGTH=", 11) == 0)
            *loopLength = ParseTagNumber(text + 11, length - 11);
    }
}

// A start with a length gives start to start + length; a start alone runs to the total; a length
// alone begins at 0. With start 1000, length 5000 and total 4000, the end is first 6000 and then
// cut to 4000.
bool ResolveLoopTags(int64_t loopStart, int64_t loopLength, int64_t total, int64_t *start, int64_t *end) {
    *start = *end = -1;
    if (loopStart >= 0 && loopLength > 0) {
        *start = loopStart;
        *end = loopStart > kInt64Max - loopLength ? kInt64Max : loopStart + loopLength;
    } else if (loopStart >= 0) {
        *start = loopStart;
        *end = total;
    } else if (loopLength > 0) {
        *start = 0;
        *end = loopLength;
    } else {
        return false;
    }
    // A negative total means unknown, so nothing is clamped against it.
    if (total >= 0) {
        if (*end > total) *end = total;
        if (*start > total) *start = total;
    }
    // Reached with a negative end when only a start was given and the total is unknown: such a
    // loop has no end to run to.
    if (*start < 0 || *end < 0) {
        *start = *end = -1;
        return false;
    }
    return true;
}

// ---- Ogg Vorbis ----------------------------------------------------------------------------------

int OpenVorbisConverter(SOUND_CONVERT *c) {
    VorbisState *st = NewConvertState<VorbisState>(c);
    st->readerOpen = 0;
    st->storedLoopStart = st->storedLoopEnd = -1;
    const ov_callbacks callbacks = {OggStreamRead, OggStreamSeek, OggStreamClose, OggStreamTell};
    // The library keeps the address of `c->stream` as its source and passes it to each callback,
    // so the converter must stay where it is while the reader is open.
    if (ov_open_callbacks(&c->stream, &st->file, nullptr, 0, callbacks) != 0) return -1; // cleared by the library
    st->readerOpen = 1;

    const vorbis_info *info = ov_info(&st->file, -1);
    const vorbis_comment *comments = ov_comment(&st->file, -1);
    st->sampleBytes = c->vorbisSampleBytes == 1 ? 1 : 2;
    // Worked out in 64 bits so that the byte rate can be checked before it is narrowed to the
    // format's 32-bit field. Stereo 16-bit at 44,100 Hz gives 4 bytes a frame and 176,400 a
    // second.
    const uint64_t align = info ? uint64_t(info->channels) * uint64_t(st->sampleBytes) : 0;
    const uint64_t perSecond = info && info->rate > 0 ? align * uint64_t(info->rate) : 0;
    if (!info || info->channels <= 0 || info->rate <= 0 || perSecond > 0xFFFFFFFFu) {
        CloseVorbisConverter(c);
        return -1;
    }

    const int64_t total = ov_pcm_total(&st->file, -1);
    if (comments) {
        int64_t loopStart, loopLength;
        ReadLoopTags(comments->user_comments, comments->comment_lengths, comments->comments, &loopStart, &loopLength);
        // The result can be ignored: without a loop both stored ends are set to -1, which
        // GetVorbisLoopArea reports as no area.
        ResolveLoopTags(loopStart, loopLength, total, &st->storedLoopStart, &st->storedLoopEnd);
    }

    c->outFormat = SOUND_WAVE_FORMAT{1,
                                     uint16_t(info->channels),
                                     uint32_t(info->rate),
                                     uint32_t(perSecond),
                                     uint16_t(align),
                                     uint16_t(8 * st->sampleBytes),
                                     0};
    c->dataSize = SaturatingProduct(total, int64_t(align));
    c->blockSize = kOggBlockSize;
    c->method = SOUND_CONVERT_VORBIS;
    return 0;
}

int DecodeVorbisBlock(SOUND_CONVERT *c) {
    VorbisState *st = ConvertState<VorbisState>(c);
    for (int holes = 0; holes < kMaxHolesInRow; ++holes) {
        int section = 0;
        // The 0 asks for little-endian output, and the last flag for signed samples only at 16
        // bits, as 8-bit PCM is unsigned. A call may return fewer bytes than the block holds, so
        // blockValid takes the returned count.
        const long r = ov_read(&st->file, reinterpret_cast<char *>(c->block), int(c->blockSize), 0, st->sampleBytes,
                               st->sampleBytes != 1, &section);
        if (r == OV_HOLE) continue; // lost pages: decoding goes on after them
        if (r <= 0 || r > c->blockSize) return -1;
        c->blockValid = r;
        return 0;
    }
    return -1;
}

int SeekVorbisConverter(SOUND_CONVERT *c, int64_t sample) {
    VorbisState *st = ConvertState<VorbisState>(c);
    ov_pcm_seek(&st->file, sample); // a refused seek leaves the reader where it was
    SetSeekPosition(c, sample);
    return 0;
}

int64_t GetVorbisConvertedSize(SOUND_CONVERT *c) { return c->dataSize; }

int CloseVorbisConverter(SOUND_CONVERT *c) {
    VorbisState *st = ConvertState<VorbisState>(c);
    // The flag is set only after a successful open, so a refused open or a second close does not
    // clear a record the library has not filled.
    if (st->readerOpen == 1) ov_clear(&st->file);
    st->readerOpen = 0;
    return 0;
}

int GetVorbisLoopArea(SOUND_CONVERT *c, int64_t *loopStart, int64_t *loopEnd) {
    VorbisState *st = ConvertState<VorbisState>(c);
    if (st->storedLoopStart < 0 || st->storedLoopEnd < 0) return -1;
    *loopStart = st->storedLoopStart;
    *loopEnd = st->storedLoopEnd;
    return 0;
}

// ---- Ogg Opus -------------------------------------------------------------------------------------

int OpenOpusConverter(SOUND_CONVERT *c) {
    OpusState *st = NewConvertState<OpusState>(c);
    st->readerOpen = 0;
    // opusfile's table ends with tell and then close, the reverse of vorbisfile's.
    const OpusFileCallbacks callbacks = {OpusStreamRead, OpusStreamSeek, OpusStreamTell, OggStreamClose};
    int error = 0;
    st->file = op_open_callbacks(&c->stream, &callbacks, nullptr, 0, &error);
    if (!st->file) return -1;
    st->readerOpen = 1;
    const OpusHead *head = op_head(st->file, -1);
    if (!head || head->channel_count <= 0) {
        CloseOpusConverter(c);
        return -1;
    }
    const int channels = head->channel_count;
    st->frameBytes = channels * 2;
    // opusfile decodes to 48,000 Hz whatever rate the encoder was given, so the rate is fixed
    // here. Stereo gives 4 bytes a frame and 192,000 a second.
    c->outFormat = SOUND_WAVE_FORMAT{1,
                                     uint16_t(channels),
                                     48000,
                                     uint32_t(st->frameBytes * 48000),
                                     uint16_t(st->frameBytes),
                                     16,
                                     0};
    c->dataSize = SaturatingProduct(op_pcm_total(st->file, -1), st->frameBytes);
    c->blockSize = kOggBlockSize;
    c->method = SOUND_CONVERT_OPUS;
    return 0;
}

int DecodeOpusBlock(SOUND_CONVERT *c) {
    OpusState *st = ConvertState<OpusState>(c);
    for (int holes = 0; holes < kMaxHolesInRow; ++holes) {
        int link = -1;
        // Takes its room in values over all channels but returns samples per channel: for stereo,
        // 2048 values are at most 1024 samples, and 1024 x 4 bytes fill the 4096-byte block
        // exactly.
        const int r = op_read(st->file, reinterpret_cast<opus_int16 *>(c->block), int(c->blockSize / 2), &link);
        if (r == OP_HOLE) continue; // lost pages: decoding goes on after them
        if (r <= 0) return -1;
        // A chained link of another channel count would not fit the format handed out: the data
        // ends before it.
        if (op_channel_count(st->file, link) * 2 != st->frameBytes) return -1;
        c->blockValid = int64_t(r) * st->frameBytes;
        return 0;
    }
    return -1;
}

int SeekOpusConverter(SOUND_CONVERT *c, int64_t sample) {
    OpusState *st = ConvertState<OpusState>(c);
    op_pcm_seek(st->file, sample); // a refused seek leaves the reader where it was
    SetSeekPosition(c, sample);
    return 0;
}

int64_t GetOpusConvertedSize(SOUND_CONVERT *c) { return c->dataSize; }

int CloseOpusConverter(SOUND_CONVERT *c) {
    OpusState *st = ConvertState<OpusState>(c);
    // op_free also calls the close callback, which does nothing, so the converter's stream stays
    // open for its owner.
    if (st->readerOpen == 1) op_free(st->file);
    st->file = nullptr;
    st->readerOpen = 0;
    return 0;
}
