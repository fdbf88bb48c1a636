// The Direct3D 9 half of a Theora decoder's frame surface: a video surface in "YV12", "YUY2" or
// "UYVY" (the first the device makes), locked whole for the decoder to pack each frame into, and
// copied into the movie's graph by CopyMovieFrameToGraph_D3D9. The back end hands these to the
// movie module through its operations (CreateMovieFrameSurface and its kin, MdGfxDispatch.h).
//
// Devices read video surfaces in one of two ranges: Windows' drivers in video range (Y 16..235),
// Wine here in full range (Y 0..255). The first surface of each FOURCC a device makes is measured
// once (a frame of Y 235 copied into a render target and read back: 255 in video range), and the
// range is handed to the decoder, which then packs its video-range samples so that the device
// shows the colours the processor's conversion gives.
#pragma once

#include "MdGfxD3D9Types.h"

#include <cstdint>

// A surface of width x height in the first FOURCC the device makes: 0 with the surface, its FOURCC
// and the range the device reads it in (1 full, 0 video) written; -1 when none can be made or
// without a device.
int CreateMovieFrameSurface_D3D9(int width, int height, void **surface, uint32_t *fourcc, int *fullRange);
// Locks the whole surface: its bits and pitch. 0, or -1.
int LockMovieFrameSurface_D3D9(void *surface, void **bits, int *pitch, int async);
int UnlockMovieFrameSurface_D3D9(void *surface, int async);
int ReleaseMovieFrameSurface_D3D9(void *surface);
// The measured ranges are the device's: forgotten when it ends.
void ForgetMovieSurfaceRanges_D3D9();
