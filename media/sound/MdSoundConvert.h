// The sound converter: turns encoded sound read through a stream-access table (MdFile.h) into
// PCM, block by block. One SOUND_CONVERT is one decoder over one stream. The decoders are tried in
// a fixed order until one accepts the data: the layer's own WAVE/RF64 reader, Ogg Vorbis
// (vorbisfile), Ogg Opus (opusfile), then the platform decoders (compressed WAVE, MP3, the
// system's media reader), which a decoder-disable bit each can skip.
//
// The loaders decode a whole file at once (ConvertWholeSound); a stream sound keeps a converter
// open and draws decoded bytes from it while it plays, seeking it back for loops.
//
// Operations return 0 on success and -1 on failure unless said otherwise. A converter has no lock:
// one thread uses it at a time.
#pragma once

#include "MdFile.h"

#include <cstddef>
#include <cstdint>

// The 18 bytes of a WAVEFORMATEX: the format of PCM data, compared byte for byte.
#pragma pack(push, 2)
struct SOUND_WAVE_FORMAT {
    uint16_t formatTag; // 1: integer PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SOUND_WAVE_FORMAT) == 18, "a WAVEFORMATEX is 18 bytes");

// A stream-access table with the stream handle it works on.
struct STREAM_ACCESS_HANDLE {
    STREAM_ACCESS_FUNCS funcs;
    void *handle;
};

// Decoders (SOUND_CONVERT::method).
enum {
    SOUND_CONVERT_WAVE = 0,
    SOUND_CONVERT_VORBIS = 1,
    SOUND_CONVERT_OPUS = 2,
    SOUND_CONVERT_ACM = 3,              // compressed WAVE or MP3 through the platform's codec manager
    SOUND_CONVERT_PCM_MEMORY = 4,       // MP3 decoded whole by the platform's filter graph
    SOUND_CONVERT_MEDIA_FOUNDATION = 5, // the platform's media reader
};

// Decoder-disable bits of OpenSoundConverter: a set bit skips that decoder.
enum {
    SOUND_DECODER_NO_WAVE = 0x01,
    SOUND_DECODER_NO_VORBIS = 0x02,
    SOUND_DECODER_NO_OPUS = 0x04,
    SOUND_DECODER_NO_ACM_WAVE = 0x08,
    SOUND_DECODER_NO_ACM_MP3 = 0x10,
    SOUND_DECODER_NO_GRAPH_MP3 = 0x20,
    SOUND_DECODER_NO_MEDIA_FOUNDATION = 0x40,
};

struct SOUND_CONVERT {
    int32_t open;   // 1 after a successful open
    int32_t atEnd;  // a block decode found no data left; cleared by a seek
    int32_t method; // SOUND_CONVERT_*
    STREAM_ACCESS_HANDLE stream; // the caller's stream; never closed by the converter
    int64_t formatChunkPos;      // WAVE: where the "fmt " body lies, and its size
    int64_t formatChunkSize;
    int64_t dataPos;  // stream position of the first byte of sound data (WAVE)
    int64_t dataSize; // WAVE: bytes of source data; Ogg: bytes of decoded PCM
    SOUND_WAVE_FORMAT outFormat; // the PCM handed out; format tag always 1
    alignas(16) unsigned char methodState[1024]; // the decoder's own state
    uint8_t *block;     // the conversion buffer and its capacity
    int64_t blockSize;
    int64_t blockValid; // decoded bytes in `block` not handed out yet
    int64_t blockRead;  // offset in `block` of the next byte to hand out
    int64_t position;   // PCM byte position of the next byte handed out
    int64_t loopStartPos; // set by the caller, in bytes; used by the platform's codec-manager decoder
    int32_t vorbisSampleBytes; // Ogg Vorbis output: 1 unsigned 8-bit, 2 signed 16-bit
    int32_t setting;           // always 0
};

// Start and end of the converter system (once per run, on the main thread). Start: -1 when already
// started or the platform part fails to start; End: -1 when not started.
int StartSoundConverters();
int EndSoundConverters();

// The PCM a converter hands out: integer PCM of 8, 16 or 24 bits in whole bytes, 1 to
// SOUND_PLAYABLE_MAX_CHANNELS channels (the speaker positions a WAVE channel mask can name) at
// SOUND_PLAYABLE_MIN_RATE to SOUND_PLAYABLE_MAX_RATE samples a second (from well below the
// telephone's 8,000 to the highest rate of any format in use), its block alignment agreeing with
// them. Data that states another format (a damaged header: 255 channels, 4,294,967,295 Hz) would
// play as silence or noise.
enum {
    SOUND_PLAYABLE_MAX_CHANNELS = 18,
    SOUND_PLAYABLE_MIN_RATE = 1000,
    SOUND_PLAYABLE_MAX_RATE = 768000,
};
bool IsPlayableSoundFormat(const SOUND_WAVE_FORMAT &format);

// Opens a converter over a copy of `streamSet`. decoderDisableBits: SOUND_DECODER_NO_*;
// vorbisSampleBytes: 1 or 2 (anything else counts as 2); setting must be 0. -1 when no decoder
// accepts the data (the stream is then at an unspecified position). A decoder that takes the data
// but hands out PCM of no playable format, or no sound at all (its first block decodes to
// nothing), refuses it: the open decodes that first block, which the first read hands out. Data
// whose signature names its kind goes only to that kind's decoders: an Ogg file to the layer's
// Ogg decoders, a MIDI file to none, an MP3 file to the platform's only when the frame scan finds
// its audio (the system's decoders would guess at damaged data); behind the ID3v2 tags at the
// start (one, or more that taggers stacked, with zero bytes between and after them) in which the
// scan finds no MPEG audio, a FLAC, ADTS AAC, Ogg or WAVE file (as taggers write them) goes to the
// platform's decoders but its MP3 ones, and other bytes to none of the platform's.
int OpenSoundConverter(SOUND_CONVERT *convert, const STREAM_ACCESS_HANDLE *streamSet, int decoderDisableBits,
                       int vorbisSampleBytes, int setting);
int CloseSoundConverter(SOUND_CONVERT *convert);

// Copies up to `bytes` decoded bytes into `dest`; returns the count (at most INT32_MAX). 0 when the
// converter is closed or at the end. A short count means the data ended (atEnd is then set).
int32_t ReadSoundConverter(SOUND_CONVERT *convert, void *dest, uint32_t bytes);
// Moves to a sample (a negative one counts as 0). Nothing is done when the target lies less than
// 16 bytes from the current position.
int SeekSoundConverter(SOUND_CONVERT *convert, int64_t sample);
int SetConverterLoopStart(SOUND_CONVERT *convert, int64_t sample);
// Decodes everything from the start into a new block of the layer's allocator (the caller frees it
// with LIB_FREE); *outBytes is the count decoded, which can be below GetConvertedSize when the data
// ends early. Memory grows with what decodes, not with what a damaged header claims.
int ConvertWholeSound(SOUND_CONVERT *convert, SOUND_WAVE_FORMAT *outFormat, void **outBuffer, int64_t *outBytes);
// The whole decoded length in bytes (as the data states it), or -1.
int64_t GetConvertedSize(SOUND_CONVERT *convert);
// The loop stored in the data, in samples (WAVE "smpl", Vorbis "LOOPSTART="/"LOOPLENGTH="). Both
// outputs are set to -1 first; either may be null. -1 when there is none.
int GetConverterLoopArea(SOUND_CONVERT *convert, int64_t *loopStart, int64_t *loopEnd);
int GetConverterFormat(SOUND_CONVERT *convert, SOUND_WAVE_FORMAT *outFormat);
int IsConverterAtEnd(SOUND_CONVERT *convert);
