// A graph's movie steered through the graph handle (see MdGraphMoviePlayback.h).
#include "MdGraphMoviePlayback.h"

#include "MdGraph.h"
#include "MdGraphMovie.h"

namespace {

// The movie of a graph: -1 for a bad graph (*graphOk false), else the handle (-1 for none).
int MovieOf(int graph, bool *graphOk) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    *graphOk = g && g->source;
    // The movie hangs on the source image, not on the graph record, so graphs that share a source
    // steer the same movie.
    return *graphOk ? g->source->movieHandle : -1;
}

// Takes its return type from the call, so getFrameTime keeps its 64 bits while the int entries
// stay int. The two null and 0 arguments are never evaluated.
template <typename Call> auto SteerMovie(int graph, Call call) -> decltype(call(nullptr, 0)) {
    bool ok;
    const int movie = MovieOf(graph, &ok);
    if (!ok) return -1;
    if (movie < 0 || !GetGraphMovieFuncs()) return 0;
    // Unlike UpdateGraphMovie, nothing here tests the entry itself, so an installed table has to
    // fill in all the playback functions.
    return call(GetGraphMovieFuncs(), movie);
}

} // namespace

int GetGraphMovieHandle(int graph) {
    bool ok;
    return MovieOf(graph, &ok);
}

int PlayGraphMovie(int graph, int playType, int loop) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->play(m, playType, loop); });
}
int PauseGraphMovie(int graph, int flag) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->pause(m, flag); });
}
int SeekGraphMovie(int graph, int milliseconds) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->seek(m, milliseconds); });
}
int SetGraphMovieVolume(int volume, int graph) {
    // This entry takes the volume first and the movie second, the reverse of the other setters.
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->setVolume(volume, m); });
}
int SetGraphMovieSpeed(int graph, double rate) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->setSpeed(m, rate); });
}
int GetGraphMovieState(int graph) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->getState(m); });
}
int GetGraphMovieLength(int graph) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->getLength(m); });
}
int GetGraphMovieTime(int graph) {
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->getTime(m); });
}
int64_t GetGraphMovieFrameTime(int graph) {
    // Microseconds outgrow 32 bits after about 35 minutes (2147483647 / 60000000), so the result
    // must not pass through an int.
    return SteerMovie(graph, [&](const GRAPH_MOVIE_FUNCS *f, int m) { return f->getFrameTime(m); });
}
