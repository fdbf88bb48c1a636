// The Direct3D 9 half of a movie decoder's frame surface: a video surface in "YV12", "YUY2" or
// "UYVY" (the first the device makes), locked whole for the decoder to pack a frame into. The
// movie module reaches these through its surface table (MdTheoraSurface.h); play installs none, so
// movies draw from their frame image, and CopyMovieFrameToGraph_D3D9 draws from such a surface.
#pragma once

#include "MdGfxD3D9Types.h"

#include <cstdint>

// A surface of width x height in the first FOURCC the device makes, its FOURCC written; null when
// none can be made or without a device.
void *CreateMovieFrameSurface_D3D9(int width, int height, uint32_t *fourcc);
// Locks the whole surface: its bits and pitch. 0, or -1.
int LockMovieFrameSurface_D3D9(void *surface, void **bits, int *pitch, int async);
int UnlockMovieFrameSurface_D3D9(void *surface, int async);
void ReleaseMovieFrameSurface_D3D9(void *surface);
