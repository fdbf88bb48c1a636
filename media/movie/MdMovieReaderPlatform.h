// The system's source reader as the movie reader (MdMovieReader.h) uses it: a file opened by name
// whose first video stream is decoded into planar YUV 4:2:0 ("IYUV") samples on the calling thread.
// On Windows it is the Media Foundation source reader from the layer's Win32 function table;
// natively there is none (g_MovieReader is null) and every movie goes to the filter graph. Tests
// install a reader of their own.
#pragma once

#include <cstdint>

struct MOVIE_READER;

// How long the system may take to open a movie file, in its source reader or in its filter graph.
// Both can block on a file they cannot read (Wine's block for good on a broken picture): past this
// the open is given up (the system's work left to end on its own), logged with
// kMovieOpenTimedOutText, so that no load holds the frame for longer.
inline constexpr int kMovieOpenTimeoutMs = 5000;
inline constexpr char16_t kMovieOpenTimedOutText[] = u"ムービーファイルを開く処理が時間内に終わりませんでした\n";
// The bound the opens keep: kMovieOpenTimeoutMs, unless a test sets another (the tests' cap, which
// only a hang reaches, so that a busy machine never fails an open; a short one to give up at once
// an open that they hold). Returns the bound before.
int SetMovieOpenBound(int milliseconds);
int GetMovieOpenBound();

// The first video stream's current type at open and the source's duration; and the time stamp of
// the first audio stream's first sample (100 ns units), -1 when the file has no audio stream or it
// gives no sample: where the movie's sound starts.
struct MOVIE_READER_INFO {
    uint32_t width, height;
    uint32_t rateNumerator, rateDenominator;
    uint32_t aspectNumerator, aspectDenominator;
    int64_t duration100ns;
    int64_t audioStart100ns = -1;
};

// A sample the reader delivered: its flags, its time stamp (100 ns units) and, when there is one,
// the bytes of its first buffer, locked until ReleaseSample.
struct MOVIE_READER_SAMPLE {
    uint32_t flags; // MOVIE_READER_SAMPLE_*
    int64_t time;
    const uint8_t *data;
    uint32_t bytes; // the buffer's current length
    void *handle;   // the reader's own record of the sample; null when there is none
};
enum : uint32_t {
    MOVIE_READER_SAMPLE_END_OF_STREAM = 0x2, // MF_SOURCE_READERF_ENDOFSTREAM
    MOVIE_READER_SAMPLE_STREAM_TICK = 0x100, // MF_SOURCE_READERF_STREAMTICK
};

struct MOVIE_READER_FUNCS {
    // The platform is there and started (once per run, shared with the sound decoder; a failed
    // start logs "MFStartup Error\n" and is not tried again): 0, or -1.
    int (*Start)();
    // Shuts the platform down when a start succeeded, so that the next Start starts it again.
    void (*Shutdown)();
    // A reader over the file `path` (a full or relative path with "\\" separators) with its first
    // video stream set to IYUV of the same size, rate and aspect (the first audio stream's first
    // sample is read at the open for its stamp). Null when the file cannot be read, its type lacks a
    // size, rate or duration, or the stream refuses IYUV.
    MOVIE_READER *(*Open)(const char16_t *path, MOVIE_READER_INFO *info);
    // The next sample of the first video stream: 0, or -1 when the call fails or a sample's buffer
    // cannot be locked. A sample without bytes (end of stream, a stream tick) has a null handle.
    int (*ReadSample)(MOVIE_READER *reader, MOVIE_READER_SAMPLE *sample);
    // Unlocks and lets go of a sample's bytes: 0, or -1 when the unlock failed (0 for a sample
    // without bytes).
    int (*ReleaseSample)(MOVIE_READER_SAMPLE *sample);
    // Moves the reader to a time (100 ns units): 0 or -1.
    int (*SetPosition)(MOVIE_READER *reader, int64_t time100ns);
    void (*Close)(MOVIE_READER *reader);
};

extern const MOVIE_READER_FUNCS *g_MovieReader;
