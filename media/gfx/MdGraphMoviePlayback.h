// A graph's movie steered through the graph handle: the movie behind a graph and its playback. A
// graph without a movie, or without an installed movie module (SetGraphMovieFuncs, MdGraphMovie.h),
// returns 0.
#pragma once

#include <cstdint>

// The movie handle behind a graph: -1 for a bad graph or a graph without a movie.
int GetGraphMovieHandle(int graph);

// Playback through the graph: -1 for a bad graph, 0 for a graph without a movie, else the movie's
// result.
int PlayGraphMovie(int graph, int playType, int loop);
int PauseGraphMovie(int graph, int flag);
int SeekGraphMovie(int graph, int milliseconds);
int SetGraphMovieVolume(int volume, int graph);
int SetGraphMovieSpeed(int graph, double rate);
int GetGraphMovieState(int graph);
int GetGraphMovieLength(int graph);
int GetGraphMovieTime(int graph);
int64_t GetGraphMovieFrameTime(int graph);
