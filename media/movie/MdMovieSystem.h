// The system player: movies that are not Ogg Theora, played by a DirectShow filter graph of the
// system's graph manager that ends in the layer's movie renderer ("MovieRenderer", MdMovieRender.h).
// A file inside a resource archive plays from a temporary copy with its extension, written and
// read with every call checked and deleted when the open fails or the movie is released.
//
// Each drawn frame is copied on the main thread, under the renderer's frame lock, into the movie's
// own frame image, so that the image the graph front end copies never changes under it. Where the
// front end converts Y and U/V graphs on the GPU (GraphMovieYuvGraphsUsable), the renderer splits
// YUV frames into planes instead, and these are uploaded into the movie's Y and U/V graphs.
//
// The system's source reader (MdMovieReader.h) is tried first; a file it cannot play goes to the
// graph. Every graph object is reached through the filter graph's function table: natively (no
// graph manager there) the open fails at its first system object.
//
// The graph player lies in MdMovieSystemGraph.cpp; this header names the movie record only, so
// that the movie handles (MdMovie.cpp) can call it without an include cycle.
#pragma once

#include <cstddef>
#include <cstdint>

struct MOVIE_HANDLE_DATA;

// 0, or -1 (logged) when the graph cannot play the file. Fills the movie's size, length, frame
// count and first frame image.
int OpenSystemMovie(MOVIE_HANDLE_DATA *movie, const char16_t *path);
// Stops and releases the graph, deletes the renderer and the temporary copy.
void ReleaseSystemMovie(MOVIE_HANDLE_DATA *movie);
// 0, or -1 when the graph refuses to run or pause (the movie then stays as it was).
int StartSystemMovie(MOVIE_HANDLE_DATA *movie);
int PauseSystemMovie(MOVIE_HANDLE_DATA *movie);
// 0, or -1 (the movie where it was) for a refused position.
int SeekSystemMovie(MOVIE_HANDLE_DATA *movie, int milliseconds);
// The volume clamped to 0..10,000, sent as hundredths of a decibel below full.
int SetSystemMovieVolume(MOVIE_HANDLE_DATA *movie, int volume);
int SetSystemMovieRate(MOVIE_HANDLE_DATA *movie, double rate);
// Milliseconds, or -1.
int QuerySystemMovieTime(MOVIE_HANDLE_DATA *movie);
// The playing flag after the end check (which does not wait for the graph).
int QuerySystemMoviePlaying(MOVIE_HANDLE_DATA *movie);
int64_t QuerySystemMovieFrameDuration(MOVIE_HANDLE_DATA *movie);
// Takes a new frame of the renderer into the frame image, and loops or ends the movie at its stop.
void UpdateSystemMovie(MOVIE_HANDLE_DATA *movie);

struct MOVIE_READER_STATE;
// The source reader that plays a system movie; null when the graph plays it.
MOVIE_READER_STATE *GetSystemMovieReader(const MOVIE_HANDLE_DATA *movie);

// Shuts down what the system player started for the run (the movie module's end).
void EndSystemMovieModule();

// A movie's sound track as a sound handle, decoded only by the decoders `decoderDisableBits`
// (SOUND_DECODER_NO_*) leaves on; kept when every sound handle is deleted. The handle, or -1.
int LoadMovieSoundHandle(const char16_t *path, const void *image, size_t size, int decoderDisableBits, int asyncFlag);

// The frame time when the source gives none: one sixtieth of a second in 100-ns units.
inline constexpr int64_t kDefaultMovieFrameTime100ns = 166666;
// The frame time from the graph's stop position and frame count (the default for a count or a
// duration of 0).
int64_t SystemMovieFrameTime(int64_t duration100ns, int64_t stopTime100ns, int64_t stopFrame);

// Copies the file at `path` (through the file layer, archives included) into a new temporary file
// with `extension` (none when null or empty); its path into `tempPath`. 0, or -1 with no file left
// behind when a read, a write or the close fails.
int CopyMovieToTempFile(const char16_t *path, const char16_t *extension, char16_t *tempPath, size_t tempUnits);

class MD_CMovieRender;
// Takes the renderer's new frame, when it has one, and clears the renderer's flag: its planes into
// the movie's Y and U/V graphs (made when missing) when it has planes; else, or when the graphs
// cannot be made, its frame buffer copied into the movie's own frame image (its colour format
// chosen by the renderer's format, RGB8 with the renderer's palette). 1 when a frame was taken; 0
// when there was none or the image could not be made.
int TakeMovieRendererFrame(MD_CMovieRender *renderer, MOVIE_HANDLE_DATA *movie);
