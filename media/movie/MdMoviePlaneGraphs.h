// The Y and U/V graphs of a movie frame: a Y plane of one 8-bit channel and an interleaved U/V
// plane (U at even, V at odd bytes) of two, transferred into graphs that the graph front end turns
// into colour with its Y/UV filter (MdGraphMovie.h). The Theora decoder, the source reader and the
// movie renderer hand their planes over through here. Main thread only.
#pragma once

#include <cstdint>

// One plane: `width` x `height` pixels of `channels` bytes each, rows `pitch` bytes apart.
struct MOVIE_PLANE {
    const uint8_t *bytes;
    int width, height, pitch, channels;
};

// Makes *lumaGraph and *chromaGraph 8-bit graphs of the planes' sizes (made once and reused, made
// again at a new size; each reads -1 again when its graph is deleted elsewhere) and transfers the
// planes into them. true when both graphs hold their plane.
bool UploadMoviePlanes(int32_t *lumaGraph, int32_t *chromaGraph, const MOVIE_PLANE &luma, const MOVIE_PLANE &chroma,
                       int asyncFlag);
// Deletes both graphs (each left -1).
void ReleaseMoviePlaneGraphs(int32_t *lumaGraph, int32_t *chromaGraph);
