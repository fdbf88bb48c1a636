// Natively there is no system source reader: every movie that is not Ogg Theora goes to the filter
// graph.
#include "MdMovieReaderPlatform.h"

const MOVIE_READER_FUNCS *g_MovieReader = nullptr;
