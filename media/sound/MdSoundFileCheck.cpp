// The framing check of sound file images (see MdSoundFileCheck.h).
#include "MdSoundFileCheck.h"

#include "MdSoundConvertPlatformInternal.h"
#include "MdSoundWaveChunks.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

namespace {

// Judges from the bytes alone whether a WAVE, Ogg or MP3 image is framed as its format requires.
// CheckSoundFileImage picks a checker by the first bytes; the checker walks the image from unit to
// unit (chunk, page or frame) and stops at the first irregularity, which SoundFileIrregular turns
// into the result code and an optional reason. The WAVE walk and the skipping of ID3v2 tags read
// through Image and ReadImageAt. Nothing is kept between calls, and an unknown format counts as
// whole.
int SoundFileIrregular(const char **reason, const char *why) {
    if (reason) *reason = why;
    return SOUND_FILE_IRREGULAR;
}

// ---- WAVE ---------------------------------------------------------------------------------------

struct Image {
    const uint8_t *bytes;
    size_t size;
};

bool ReadImageAt(void *source, int64_t at, void *out, size_t bytes) {
    const Image *image = static_cast<const Image *>(source);
    // The bound is tested by subtracting from the size, which cannot wrap because `at` was
    // compared with the size first; adding `at` and `bytes` could overflow.
    if (at < 0 || uint64_t(at) > image->size || bytes > image->size - size_t(at)) return false;
    std::memcpy(out, image->bytes + at, bytes);
    return true;
}

int CheckWaveImage(const uint8_t *b, size_t size, const char **reason) {
    Image image{b, size};
    WaveChunkWalk walk(ReadImageAt, &image, int64_t(size));
    WAVE_CHUNK chunk;
    // Fewer bytes than a chunk header at the end are padding.
    for (int64_t at = WaveChunkWalk::kFirstChunk; walk.ChunkAt(at, &chunk); at = chunk.next) {
        const bool data = std::memcmp(chunk.id, "data", 4) == 0;
        if (chunk.sizeUnwritten) return SoundFileIrregular(reason, "its data chunk states the size 0 before its data");
        if (walk.BodyInStream(chunk) < chunk.size)
            return SoundFileIrregular(reason, data ? "its data chunk runs past the end of the file"
                                                   : "a chunk runs past the end of the file");
        // The pad byte after an odd chunk may be missing at the very end.
        if (chunk.padMissing) return SoundFileIrregular(reason, "an odd chunk before the last lacks its pad byte");
    }
    return SOUND_FILE_WHOLE;
}

// ---- Ogg ------------------------------------------------------------------------------------------

int CheckOggImage(const uint8_t *b, size_t size, const char **reason) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    const size_t kPiece = 65536;
    bool pages = false, lastEnds = false;
    int result = SOUND_FILE_WHOLE;
    // Pieces of at most 64 KiB keep libogg's buffer small, as the complete pages are taken out
    // after each one: 150000 bytes go in as 65536, 65536 and 18928.
    for (size_t fed = 0; fed < size && result == SOUND_FILE_WHOLE;) {
        const size_t n = std::min(kPiece, size - fed);
        char *buffer = ogg_sync_buffer(&sync, long(n));
        if (!buffer) {
            result = SoundFileIrregular(reason, "no memory to read its pages");
            break;
        }
        std::memcpy(buffer, b + fed, n);
        ogg_sync_wrote(&sync, long(n));
        fed += n;
        ogg_page page;
        for (;;) {
            // A positive result is a whole page with a matching checksum, 0 asks for more data,
            // and a negative one counts bytes skipped on the way to the next page.
            const long got = ogg_sync_pageseek(&sync, &page);
            if (got == 0) break;
            if (got < 0) {
                result = SoundFileIrregular(reason, "a page fails its checksum, or bytes lie between its pages");
                break;
            }
            pages = true;
            lastEnds = ogg_page_eos(&page) != 0;
        }
    }
    if (result == SOUND_FILE_WHOLE) {
        // Bytes that were fed but never returned belong to a page whose rest is missing.
        if (sync.fill > sync.returned)
            result = SoundFileIrregular(reason, "its last page is cut short");
        else if (!pages || !lastEnds)
            result = SoundFileIrregular(reason, "it ends before the last page of its stream");
    }
    ogg_sync_clear(&sync);
    return result;
}

// ---- MP3 ------------------------------------------------------------------------------------------

// What may follow the last frame: a tag, or zero bytes.
bool IsMp3Trailer(const uint8_t *b, size_t size) {
    if (IsMp3TagStart(b, size)) return true;
    for (size_t i = 0; i < size; ++i)
        if (b[i] != 0) return false;
    return true;
}

bool IsMp3FrameAt(const uint8_t *b, size_t size, size_t at, MP3_FRAME_INFO *info) {
    // The subtraction needs `at` <= `size`, which both callers ensure. A frame length of 0 is
    // refused because the walk would never advance over it.
    return size - at >= 4 && ParseMp3FrameHeader(b + at, info) == 0 && info->frameBytes > 0;
}

int CheckMp3Image(const uint8_t *b, size_t size, const char **reason) {
    Image image{b, size};
    const int64_t tags = Id3v2TagsEnd(ReadImageAt, &image, int64_t(size));
    if (tags < 0 || uint64_t(tags) > size) return SoundFileIrregular(reason, "its ID3v2 tag runs past the end of the file");
    // A file of another kind behind the tags is left to its decoders.
    if (tags > 0 && IsOtherKindBehindId3v2Tag(b + tags, size - size_t(tags))) return SOUND_FILE_WHOLE;
    size_t limit = size;
    // An ID3v1 tag fills the last 128 bytes, so the frames have to end before it. If the ID3v2
    // tags reach beyond this limit, the search below does not run and no frame is found.
    if (size >= 128 && std::memcmp(b + size - 128, "TAG", 3) == 0) limit = size - 128;
    // The first frame may follow the tags after bytes of their own (padding, or a tag's wrong
    // length), as the decoders allow; from it on the frames follow each other.
    size_t at = size_t(tags);
    MP3_FRAME_INFO info;
    while (at < limit && !IsMp3FrameAt(b, limit, at, &info)) ++at;
    if (at >= limit) return SoundFileIrregular(reason, "it holds no MP3 frame");
    for (;;) {
        // With a limit of 1000 and frames of 417 bytes from 0, `at` becomes 417 and 834; the third
        // frame needs 417 bytes where 166 are left.
        if (uint64_t(info.frameBytes) > limit - at) return SoundFileIrregular(reason, "its last frame is cut short");
        at += size_t(info.frameBytes);
        if (at == limit) return SOUND_FILE_WHOLE;
        if (IsMp3FrameAt(b, limit, at, &info)) continue;
        if (IsMp3Trailer(b + at, limit - at)) return SOUND_FILE_WHOLE;
        return SoundFileIrregular(reason, "bytes that are no frame lie between its frames");
    }
}

} // namespace

int CheckSoundFileImage(const void *image, size_t size, const char **reason) {
    if (reason) *reason = "";
    const uint8_t *b = static_cast<const uint8_t *>(image);
    // The signatures below read four bytes, so a shorter image is left to the decoders.
    if (!b || size < 4) return SOUND_FILE_WHOLE;
    if (size >= 12 && (std::memcmp(b, "RIFF", 4) == 0 || std::memcmp(b, "RF64", 4) == 0) && std::memcmp(b + 8, "WAVE", 4) == 0)
        return CheckWaveImage(b, size, reason);
    if (std::memcmp(b, "OggS", 4) == 0) return CheckOggImage(b, size, reason);
    MP3_FRAME_INFO info;
    // Without an ID3v2 tag, only a frame header at byte 0 makes the image an MP3.
    if (std::memcmp(b, "ID3", 3) == 0 || ParseMp3FrameHeader(b, &info) == 0) return CheckMp3Image(b, size, reason);
    return SOUND_FILE_WHOLE;
}
