// Movie handles: type 6 "Movie", at most 100, one per open movie. A movie plays on the Theora path
// (an Ogg Theora stream, decoded by the layer's own decoder, MdTheora.h, with the stream's Vorbis
// sound as a separate "Sound" handle) or, for a file that is not Ogg Theora, through the system
// player (MdMovieSystem.h: the system's filter graph ending in the layer's movie renderer).
//
// The handle keeps the play clock: UpdateMovieFrame (run before every draw of a graph that shows
// the movie) advances it at the playback rate with 128-bit products, brings the decoder to the due
// frame, loops or ends the movie, and then runs the frame callback that copies the frame into the
// graph.
//
// Everything runs on the main thread. Operations return 0 on success and -1 on failure (a bad
// handle gives -1, or null from LookupMovieHandle).
#pragma once

#include "MdBaseImage.h"
#include "MdGraphMovie.h"
#include "MdHandle.h"
#include "MdTheora.h"

#include <cstdint>

struct MOVIE_HANDLE_DATA;
struct SYSTEM_MOVIE;
typedef int (*MOVIE_FRAME_CALLBACK)(MOVIE_HANDLE_DATA *movie, int data);

struct MOVIE_HANDLE_DATA {
    HANDLE_RECORD header;
    int32_t playMode; // 1 background, 3 loop (bit 2: loop)
    int32_t isTheora;
    THEORA_DECODE_STATE *theoraDecoder;
    int64_t clockLastUs;
    int64_t elapsedUs;
    int32_t lengthMs;
    int32_t frameCount;
    void *sourceStream;
    int32_t sourceIsMemory;
    double framesPerSecond;
    int32_t soundOutlastsVideo;
    int32_t frameShownByGraph; // the frame now due has been copied into the graph
    int32_t framePath;         // the way the last frame reached the graph (GRAPH_MOVIE_PATH)
    int32_t soundHandle;
    int32_t soundFrequency;
    int32_t soundLengthMs;
    double playbackRate;
    int64_t lastFrameChangeUs;
    int64_t stopTime100ns;
    int32_t width, height;
    MOVIE_OPEN_PARAM openParam;
    int32_t playing;
    int32_t paused;
    BASEIMAGE frameImage;
    int32_t frameImageBorrowed;
    BASEIMAGE *currentFrame;
    int32_t lumaGraph, chromaGraph;
    MOVIE_FRAME_CALLBACK frameCallback;
    int32_t frameCallbackData;
    SYSTEM_MOVIE *systemMovie; // the system player's graph, or null
};

// MOVIE_OPEN_PARAM and InitMovieOpenParam are the graphics front end's (MdGraphMovie.h), which
// opens movies for graphs.

// Registers handle type 6. 0; -1 when already started.
int StartMovieModule();
// Deletes every movie handle and unregisters the type. -1 when not started.
int EndMovieModule();
int IsMovieModuleStarted();

// A movie from a file (through the file layer, archives included) or, with a null name, from a
// memory image of `size` bytes (kept by the caller while the movie lives). Writes the displayed
// frame size to the out pointers that are given. The new handle, or -1.
int OpenMovieHandle(const MOVIE_OPEN_PARAM *param, const char16_t *path, const void *image, size_t size, int *width,
                    int *height, int asyncFlag);
// playType -1 keeps the last play type (0 is taken as 1); resumeOnly 1 starts only a held movie.
// -1 when the system player refuses to run: the movie stays as it was.
int StartMovieHandle(int handle, int playType, int resumeOnly);
// keepPlaying 1 holds the movie (ResumeAllMovies starts it again); 0 stops it. -1 when the system
// player refuses to pause: the movie stays as it was, playing.
int PauseMovieHandle(int handle, int keepPlaying);
int PauseAllMovies();
int ResumeAllMovies();
// -1 (the movie where it was) for a time of the movie's length or more, or one its player refuses;
// a system movie of unknown length goes wherever its player can take it.
int SeekMovieHandle(int handle, int milliseconds);
int SetMovieHandleVolume(int volume, int handle);
// -1 for a rate that is not finite or not positive.
int SetMovieHandleRate(int handle, double rate);
int QueryMoviePlaying(int handle);
int QueryMovieFrameCount(int handle);
int64_t QueryMovieFrameDuration(int handle);
int QueryMovieTime(int handle);
int SetMovieFrameCallback(int handle, MOVIE_FRAME_CALLBACK callback, int data);
int UpdateMovieFrame(int handle);
// A device reset (the back ends' release of the graphs' objects): a Theora movie's video surface is
// flagged lost and released (FlagTheoraSurfaceLost), and the frame due is brought into the graph
// again at the next draw.
int InvalidateMovieSurface(int handle);
MOVIE_HANDLE_DATA *LookupMovieHandle(int handle);

int InitMovieHandleRecord(HANDLE_RECORD *record);
int TerminateMovieHandle(HANDLE_RECORD *record);

// The due time frame of `elapsedUs` at `framesPerSecond`, in 16.16 fixed point with a 128-bit
// product, kept whole (a movie played for more than 2^31 frames still counts on).
int64_t ComputeMovieTargetFrame(int64_t elapsedUs, double framesPerSecond);
// The clock's advance over `deltaUs` at `rate`: unscaled within 1e-9 of 1.0, else in 16.16 with a
// 128-bit product.
int64_t ScaleMovieClockDelta(int64_t deltaUs, double rate);

// Fills the movie entries of the layer's service table (start, end, pause and resume with the
// window) and installs the movie handles as the graphics front end's graph movies
// (SetGraphMovieFuncs).
int InstallMovieServices();
