// Graph movies (see MdGraphMovie.h).
#include "MdGraphMovie.h"

#include "MdGraph.h"

#include <cstring>

namespace {

const GRAPH_MOVIE_FUNCS *s_movie = nullptr;

// The movie of a graph: -1 for a bad graph (*graphOk false), else the handle (-1 for none).
int MovieOf(int graph, bool *graphOk) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    *graphOk = g && g->source;
    return *graphOk ? g->source->movieHandle : -1;
}

template <typename Call> auto SteerMovie(int graph, Call call) -> decltype(call(0)) {
    bool ok;
    const int movie = MovieOf(graph, &ok);
    if (!ok) return -1;
    if (movie < 0 || !s_movie) return 0;
    return call(movie);
}

} // namespace

const GRAPH_MOVIE_FUNCS *SetGraphMovieFuncs(const GRAPH_MOVIE_FUNCS *funcs) {
    const GRAPH_MOVIE_FUNCS *previous = s_movie;
    s_movie = funcs;
    return previous;
}

const GRAPH_MOVIE_FUNCS *GetGraphMovieFuncs() { return s_movie; }

int InitMovieOpenParam(MOVIE_OPEN_PARAM *param) {
    std::memset(param, 0, sizeof *param);
    return 0;
}

int UpdateGraphMovie(int movieHandle) {
    if (movieHandle >= 0 && s_movie && s_movie->update) s_movie->update(movieHandle);
    return 0;
}

int InvalidateGraphMovieSurface(int movieHandle) {
    if (movieHandle >= 0 && s_movie && s_movie->invalidateSurface) s_movie->invalidateSurface(movieHandle);
    return 0;
}

int GetGraphMovieHandle(int graph) {
    bool ok;
    return MovieOf(graph, &ok);
}

int PlayGraphMovie(int graph, int playType, int loop) {
    return SteerMovie(graph, [&](int m) { return s_movie->play(m, playType, loop); });
}
int PauseGraphMovie(int graph, int flag) {
    return SteerMovie(graph, [&](int m) { return s_movie->pause(m, flag); });
}
int SeekGraphMovie(int graph, int milliseconds) {
    return SteerMovie(graph, [&](int m) { return s_movie->seek(m, milliseconds); });
}
int SetGraphMovieVolume(int volume, int graph) {
    return SteerMovie(graph, [&](int m) { return s_movie->setVolume(volume, m); });
}
int SetGraphMovieSpeed(int graph, double rate) {
    return SteerMovie(graph, [&](int m) { return s_movie->setSpeed(m, rate); });
}
int GetGraphMovieState(int graph) {
    return SteerMovie(graph, [&](int m) { return s_movie->getState(m); });
}
int GetGraphMovieLength(int graph) {
    return SteerMovie(graph, [&](int m) { return s_movie->getLength(m); });
}
int GetGraphMovieTime(int graph) {
    return SteerMovie(graph, [&](int m) { return s_movie->getTime(m); });
}
int64_t GetGraphMovieFrameTime(int graph) {
    return SteerMovie(graph, [&](int m) { return s_movie->getFrameTime(m); });
}
