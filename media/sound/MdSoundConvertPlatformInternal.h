// The converter's platform decoders (methods 3, 4 and 5) and the system services they stand on.
//
// Method 3 decodes compressed WAVE files and MP3 through the system's codec manager (ACM); method 4
// hands out PCM that the system's filter graph decoded whole into memory; method 5 reads through
// the system's media reader (Media Foundation). The decoders' logic is portable: the codec manager
// and the media reader are reached through the two tables below, which the Windows half fills
// (Windows/MdSoundConvertPlatformWin.cpp) and which stay empty natively, where the decoders refuse. Tests
// put tables of their own in place.
#pragma once

#include "MdSoundConvertInternal.h"
#include "MdFilterInterfaces.h"

#include <atomic>
#include <cstdint>

// ---- The system's codec manager ----------------------------------------------------------------

// One ACM conversion stream (an HACMSTREAM).
struct SOUND_ACM_STREAM;

struct SOUND_ACM_FUNCS {
    // The largest format record the installed codecs use (acmMetrics, ACM_METRIC_MAX_SIZE_FORMAT);
    // 0 when it gives nothing.
    uint32_t (*MaxFormatSize)();
    // acmFormatSuggest by format tag: the PCM format `sourceFormat` (a WAVEFORMATEX with its extra
    // bytes) decodes to, in an 18-byte record. 0, or -1 on failure.
    int (*SuggestPcm)(const void *sourceFormat, SOUND_WAVE_FORMAT *pcm);
    // acmStreamOpen without a driver, filter or callback, not real-time. Null on failure.
    SOUND_ACM_STREAM *(*OpenStream)(const void *sourceFormat, const SOUND_WAVE_FORMAT *pcm);
    void (*CloseStream)(SOUND_ACM_STREAM *stream);
    // One block-aligned conversion step of `source` into `dest`: a stream header prepared, converted
    // and unprepared; the source bytes used and the bytes produced. -1 when the header cannot be
    // prepared (nothing was converted).
    int (*Convert)(SOUND_ACM_STREAM *stream, const uint8_t *source, uint32_t sourceBytes, uint8_t *dest,
                   uint32_t destBytes, uint32_t *used, uint32_t *produced);
    // acmStreamSize: the output bytes `sourceBytes` source bytes decode to. -1 on failure.
    int (*OutputSize)(SOUND_ACM_STREAM *stream, uint32_t sourceBytes, uint32_t *outputBytes);
};

// The codec manager's functions while "msacm32.dll" is loaded, else null: the ACM decoders refuse.
extern const SOUND_ACM_FUNCS *g_SoundAcm;
// Loads the codec manager by name and takes its eight functions (nothing when it is loaded): 0, or
// -1 as soon as one is missing (g_SoundAcm then stays null). Natively there is nothing to load: 0,
// and g_SoundAcm stays null.
int LoadAcmFunctions();
// Frees the library and sets g_SoundAcm to null. 0.
int FreeAcmFunctions();

// ---- The system's media reader -----------------------------------------------------------------

// A sample the media reader delivered: the reader's flags, its time (100 ns units) and, when there
// is one, its bytes (locked until ReleaseSample).
struct SOUND_MEDIA_SAMPLE {
    uint32_t flags;        // SOUND_MEDIA_SAMPLE_*
    int64_t time;
    const uint8_t *data;
    uint32_t bytes;
    void *handle;          // the reader's own record of the sample; null when there is none
};
enum : uint32_t {
    SOUND_MEDIA_SAMPLE_END_OF_STREAM = 0x2,  // MF_SOURCE_READERF_ENDOFSTREAM
    SOUND_MEDIA_SAMPLE_TYPE_CHANGED = 0x20,  // MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED
};

struct SOUND_MEDIA_READER;

struct SOUND_MEDIA_READER_FUNCS {
    // The media libraries with their functions are there and started (MFStartup once per run; a
    // failed start is not tried again): 0, or -1.
    int (*Start)();
    // The byte stream's services: an empty attribute store; an asynchronous result over a callback
    // and its state; the callback called with the result.
    MD_HRESULT (*CreateAttributes)(MD_IUnknown **out);
    MD_HRESULT (*CreateAsyncResult)(MD_IUnknown *callback, MD_IUnknown *state, MD_IUnknown **out);
    MD_HRESULT (*InvokeCallback)(MD_IUnknown *result);
    // A source reader over the byte stream (an IMFByteStream) with PCM asked of the first audio
    // stream, which is selected, and the PCM format it delivers. Null on failure.
    SOUND_MEDIA_READER *(*OpenReader)(MD_IUnknown *byteStream, SOUND_WAVE_FORMAT *format);
    // The next sample of the first audio stream: 0, or -1 when the call fails.
    int (*ReadSample)(SOUND_MEDIA_READER *reader, SOUND_MEDIA_SAMPLE *sample);
    // Unlocks and lets go of a sample's bytes (nothing for a sample without bytes).
    void (*ReleaseSample)(SOUND_MEDIA_SAMPLE *sample);
    // The PCM format of the stream's current type (after a type change). 0 or -1.
    int (*CurrentFormat)(SOUND_MEDIA_READER *reader, SOUND_WAVE_FORMAT *format);
    // Moves the reader to a time (100 ns units). 0 or -1.
    int (*SetPosition)(SOUND_MEDIA_READER *reader, int64_t time);
    // The source's duration (100 ns units). 0 or -1.
    int (*Duration)(SOUND_MEDIA_READER *reader, int64_t *duration);
    void (*CloseReader)(SOUND_MEDIA_READER *reader);
};

// The media reader while Media Foundation can be used, else null: that decoder refuses. Natively
// always null.
extern const SOUND_MEDIA_READER_FUNCS *g_SoundMediaReader;

// ---- The MP3 frame scanner ---------------------------------------------------------------------

struct MP3_FRAME_INFO {
    uint8_t layerIndex;      // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t versionIndex;    // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint8_t bitRateIndex;
    uint8_t sampleRateIndex;
    uint8_t padding;         // 0 or 1
    uint8_t channels;        // 1 or 2
    int32_t sampleRate;      // Hz
    int32_t bitRate;         // kbit/s; 0 for free format
    int32_t frameBytes;      // 0 for free format
    int32_t frameSamples;
};

// Parses four header bytes: 0, -1 (a field with a reserved value) or -2 (no frame sync).
int ParseMp3FrameHeader(const uint8_t header[4], MP3_FRAME_INFO *info);

// Where the audio of an MP3 file lies: the first frame, the end of the last frame of its format,
// the samples of the frames in between, and the first frame's header.
struct MP3_SCAN_RESULT {
    int64_t firstFrame;
    int64_t audioEnd;
    int64_t totalSamples;
    MP3_FRAME_INFO first;
};
// The length of an ID3v2 tag at the start of `head` (10 bytes or more), footer included; 0 when
// there is none.
int64_t Mp3Id3v2TagLength(const uint8_t *head, size_t bytes);
// Whether `head` (`bytes` bytes) starts with a whole ID3v2 tag header: "ID3", the version and flag
// bytes, and four size bytes of seven bits each.
bool IsId3v2Header(const uint8_t *head, size_t bytes);
// Where the ID3v2 tags at the start of a source of `length` bytes end, read by `read` (as the WAVE
// chunk walk reads): the first tag as Mp3Id3v2TagLength finds it, then every tag after it (a
// whole header, IsId3v2Header) and the zero bytes that taggers leave between and after tags, since
// a tagger may put a new tag before an old one. 0 when no tag starts the source; beyond `length`
// when a tag runs past its end.
int64_t Id3v2TagsEnd(WaveChunkWalk::ReadAt read, void *source, int64_t length);
// Whether `b` (`size` bytes) starts a tag that may follow the last frame of an MP3 file: an ID3v1,
// APE or Lyrics3 tag. kMp3TagStartBytes bytes tell.
constexpr size_t kMp3TagStartBytes = 11;
bool IsMp3TagStart(const uint8_t *b, size_t size);
// Whether `b` (`size` bytes) starts a file of another kind that taggers put behind ID3v2 tags (at
// Id3v2TagsEnd) and decoders read there: FLAC ("fLaC"), ADTS AAC (a 12-bit sync and the layer bits 00, which no MPEG
// audio frame has), Ogg ("OggS") or WAVE ("RIFF" or "RF64" with "WAVE"). kKindBehindTagBytes bytes
// tell.
constexpr size_t kKindBehindTagBytes = 12;
bool IsOtherKindBehindId3v2Tag(const uint8_t *b, size_t size);
// Scans the converter's stream (of `length` bytes) for MP3 frames as a decoder finds them: from the
// first frame that the next one confirms, over bytes that are no frame (damage, the tags of a file
// joined after another) to the next confirmed run, up to an APE or Lyrics3 tag, the end, or a
// frame of another sample rate or channel count. 0, or -1 when it holds no such frame. The stream
// position is left anywhere.
int ScanMp3Stream(SOUND_CONVERT *c, int64_t length, MP3_SCAN_RESULT *result);

// ---- Compressed WAVE files ---------------------------------------------------------------------

// A WAVE as the codec manager's decoder reads it, its chunks found by the WAVE chunk walk
// (MdSoundWaveChunks.h) as the layer's own reader finds them: its "fmt " body (the layer's
// allocator, at least 18 bytes, the caller frees it), where that lies, and where its data lies
// within the stream.
struct COMPRESSED_WAVE {
    uint8_t *format;
    int64_t formatPos, formatBytes;
    int64_t dataPos, dataSize;
};
// False (nothing allocated) when the stream holds no such WAVE: no "fmt " (of 16 bytes or more,
// within the stream), a format without channels or block alignment, no "data" after it. The
// position is left anywhere.
bool FindCompressedWave(SOUND_CONVERT *c, COMPRESSED_WAVE *w);
// How many bytes from the start of `data` are blocks of the compressed format `format` (`formatBytes`
// of a WAVEFORMATEX with its extra bytes) whose headers hold values their format allows, up to the
// first that does not: IMA ADPCM (each channel's step index at most 88, its reserved byte 0), MS
// ADPCM (each channel's predictor one of the format's coefficient pairs, its delta at least 16),
// GSM 6.10 (each sub-frame's long-term lag 40..120). A last part too short for a header is kept.
// Other formats: all the bytes.
int64_t CodecBlockBytes(const uint8_t *format, size_t formatBytes, const uint8_t *data, int64_t bytes);
// Whether the stream is a WAVE in whose chunks (by the WAVE chunk walk) there is no "data".
bool IsWaveWithoutData(SOUND_CONVERT *c);
// Whether the stream is a WAVE that holds no audio for any decoder: one without "data", or a
// compressed WAVE whose first block is no block of its format.
bool WaveHoldsNoAudio(SOUND_CONVERT *c);

// ---- The decoders ------------------------------------------------------------------------------

int OpenAcmWaveConverter(SOUND_CONVERT *c);
int OpenMp3Converter(SOUND_CONVERT *c);
// The two decoders that call the system for each block decode ahead of it as much as `wanted` says
// (the bytes the read still wants), at most kSoundDecodeAheadMaxBytes at once, in one piece of work
// of their system caller, and hand the blocks out of that: a whole sound is decoded in parts of this.
const int64_t kSoundDecodeAheadMaxBytes = int64_t(1) << 20;
int DecodeAcmBlock(SOUND_CONVERT *c, int64_t wanted);
int SeekAcmConverter(SOUND_CONVERT *c, int64_t sample);
int64_t GetAcmConvertedSize(SOUND_CONVERT *c);
int CloseAcmConverter(SOUND_CONVERT *c);

// Method 4: PCM held in memory (filled by ConvertMp3WithDirectShow).
struct PCM_MEMORY_STATE {
    uint8_t *pcmData;     // the layer's allocator
    int64_t pcmCapacity;
    int64_t pcmBytes;
    int64_t pcmRead;
};
// The whole stream decoded through the system's filter graph into PCM held in memory: on success
// outFormat, blockSize (one second) and method 4 are set. -1 on failure (logged, unless the stream
// holds no MPEG audio frames, which the graph is not given).
int ConvertMP3WithFilterGraph(SOUND_CONVERT *c);
// The name the platform decoders' order calls it by.
inline int ConvertMp3WithDirectShow(SOUND_CONVERT *c) { return ConvertMP3WithFilterGraph(c); }
// What the conversion's grabber collects: the PCM, and the bytes grabbed so far, which the
// conversion reads as the running graph's sign of progress.
struct PCM_GRAB {
    PCM_MEMORY_STATE pcm{};
    std::atomic<int64_t> grabbed{0};
};
// The grabber's callback of the conversion (`user` is its PCM_GRAB): appends the sample's bytes
// to the PCM buffer, which grows by 1 MiB, or more when the sample needs it.
MD_HRESULT GrabPCMSample(MD_IMediaSample *sample, MD_REFERENCE_TIME *start, MD_REFERENCE_TIME *stop,
                         int32_t typeChanged, void *user);
// The first pin of `filter` whose direction matches, with a reference for the caller, or null.
MD_IPin *FindFilterPin(MD_IBaseFilter *filter, MD_PIN_DIRECTION direction);
int DecodePcmMemoryBlock(SOUND_CONVERT *c);
int SeekPcmMemoryConverter(SOUND_CONVERT *c, int64_t sample);

int OpenMediaFoundationConverter(SOUND_CONVERT *c);
int DecodeMediaFoundationBlock(SOUND_CONVERT *c, int64_t wanted);
int SeekMediaFoundationConverter(SOUND_CONVERT *c, int64_t sample);
int64_t GetMediaFoundationConvertedSize(SOUND_CONVERT *c);
int CloseMediaFoundationConverter(SOUND_CONVERT *c);

// A PCM format a decoder may hand out: integer PCM of 8 or 16 bits, channels and rate above 0,
// block alignment channels x bytes; the average bytes are made alignment x rate.
bool MakeSoundPcmFormat(SOUND_WAVE_FORMAT *format);
