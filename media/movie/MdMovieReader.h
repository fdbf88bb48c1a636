// The system player's first choice (MdMovieSystem.h): the system's source reader
// (MdMovieReaderPlatform.h) decodes the movie's first video stream into IYUV samples on the main
// thread. The reader keeps its own clock, reads the frame that is due (decoding and dropping the
// samples before it) and copies it into a Y plane and an interleaved U/V plane of its own. Where the
// graph front end converts Y and U/V graphs on the GPU (GraphMovieYuvGraphsUsable), the planes are
// uploaded into the movie's Y and U/V graphs; otherwise, and for an odd side, they are converted
// into the movie's XRGB frame image. Each frame is handed over once. The movie's sound is a
// separate sound handle loaded from the same file by the Media Foundation sound decoder only.
//
// A sample counts as its frame from a quarter frame before the frame's start. The plane layout of a
// sample is found from its length by trying the decoders' paddings (MovieReaderLayout). Odd sizes
// have (w + 1) / 2 by (h + 1) / 2 chroma samples, so that every pixel has its own.
#pragma once

#include "MdMovieReaderPlatform.h"

#include <cstddef>
#include <cstdint>

struct MOVIE_HANDLE_DATA;
struct MOVIE_READER_STATE;

// The largest frame side the reader takes.
inline constexpr uint32_t kMovieReaderMaxSide = 16384;

// Where the planes of an IYUV sample lie: the Y plane at 0, U after it, V after U.
struct MOVIE_READER_LAYOUT {
    size_t yPitch, yRows;
    size_t chromaPitch, chromaRows;
};
// The first padding whose planes fit in `bytes`, tried from the largest (rows up to 32) to none:
// 0, or -1 when none fits (or a side is 0 or above kMovieReaderMaxSide).
int MovieReaderLayout(uint32_t width, uint32_t height, size_t bytes, MOVIE_READER_LAYOUT *layout);
// The frame a sample time stamp counts as: (time + frameTime / 4) at the stream's rate, 0 for a
// time before the first frame.
int64_t MovieReaderFrameOfTime(int64_t time100ns, int64_t frameTime100ns, uint32_t rateNumerator,
                               uint32_t rateDenominator);

// The movie's start on the stream's clock, from the first video sample's stamp and the first audio
// sample's (-1 when there is no sound): the earlier of the two, 0 for a stamp below 0. A source that
// stamps its samples with the stream's own clock (an MPEG program stream starts at about half a
// second) starts the movie at its first sample; a video that alone starts late (an H.264 stream
// stamped after its B-frame delay, without an edit list) shows its first frame until then, and
// its picture stays with the sound, which plays from its own first sample.
int64_t MovieReaderStart(int64_t firstVideo100ns, int64_t audioStart100ns);

// Opens the file at `path` (a path the system can open: loose, or a temporary copy) with the
// source reader. Fills the movie's size, length, frame count and first frame. 0, or -1 (nothing
// left behind; the movie goes to the filter graph) when there is no reader or it cannot play the
// file.
int OpenMovieReader(MOVIE_HANDLE_DATA *movie, const char16_t *path, int asyncFlag, MOVIE_READER_STATE **out);
// Releases the sound, the reader and the buffers (the frame image's pixels among them).
void ReleaseMovieReader(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader);
void StartMovieReader(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader);
void PauseMovieReader(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader);
// 0, or -1 (the movie where it was) for a time at or past the last frame or a refused position.
int SeekMovieReader(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader, int milliseconds);
int SetMovieReaderVolume(MOVIE_READER_STATE *reader, int volume);
int SetMovieReaderRate(MOVIE_READER_STATE *reader, double rate);
int QueryMovieReaderTime(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader);
int64_t QueryMovieReaderFrameDuration(const MOVIE_READER_STATE *reader);
// Advances the clock to `nowUs` when playing and reads the frame that is due; loops or ends the
// movie at its last frame.
void UpdateMovieReader(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader, int64_t nowUs);
// Moves the reader to `frame` (a looping movie's wrap); the frame is read by the next advance.
// 0, or -1 for a frame at or past the last or a refused position.
int SeekMovieReaderToFrame(MOVIE_HANDLE_DATA *movie, MOVIE_READER_STATE *reader, int64_t frame);
// The frame the movie shows now.
int64_t MovieReaderTargetFrame(const MOVIE_READER_STATE *reader);
// Shuts the platform down (when a start succeeded) at the movie module's end.
void EndMovieReaderModule();
