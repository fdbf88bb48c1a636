// Graph movies (see MdGraphMovie.h).
#include "MdGraphMovie.h"

#include <cstring>

namespace {

// The table is kept by pointer, not copied, so the installer must keep it alive until another
// table or null replaces it.
const GRAPH_MOVIE_FUNCS *s_movie = nullptr;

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
    // A negative handle stands for a graph without a movie, and a table may leave this entry null;
    // neither counts as an error.
    if (movieHandle >= 0 && s_movie && s_movie->update) s_movie->update(movieHandle);
    return 0;
}

int InvalidateGraphMovieSurface(int movieHandle) {
    if (movieHandle >= 0 && s_movie && s_movie->invalidateSurface) s_movie->invalidateSurface(movieHandle);
    return 0;
}
