// The Theora decoder's platform surface. On Direct3D 9 each decoder keeps a video surface that every
// converted frame is copied into, so that the graph front end can draw the frame from it; on
// Direct3D 11 and in software mode there is none and these calls do nothing. The Direct3D 9 back end
// installs its surface calls with SetTheoraSurfaceD3D9Funcs; until it does, no renderer has a
// surface and movies draw from the decoder's planes or its image.
#pragma once

#include "MdTheoraState.h"

#include <cstdint>

struct THEORA_SURFACE_D3D9_FUNCS {
    // A video surface of width x height in "YV12", "YUY2" or "UYVY" (its FOURCC written), or null.
    void *(*create)(int width, int height, uint32_t *fourcc);
    // Locks the whole surface: its bits and pitch. 0, or -1.
    int (*lock)(void *surface, void **bits, int *pitch, int asyncFlag);
    int (*unlock)(void *surface, int asyncFlag);
    void (*release)(void *surface);
};

// Installs the Direct3D 9 surface calls (null removes them).
void SetTheoraSurfaceD3D9Funcs(const THEORA_SURFACE_D3D9_FUNCS *funcs);

constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The decoder's frame surface, through the calls below: none unless the platform makes one.
void *GetTheoraFrameSurface(THEORA_DECODE_STATE *state);
// Releases the old surface and makes a new one; with asyncFlag (a loader thread) on the main thread.
void CreateTheoraFrameSurface(THEORA_DECODE_STATE *state, int asyncFlag);

// Each switches on the graphics API word: 1 Direct3D 9, anything else no surface.
int ResetTheoraSurfaceState_Platform(THEORA_DECODE_STATE *state);
void *GetTheoraFrameSurface_Platform(THEORA_DECODE_STATE *state);
int ReleaseTheoraFrameSurface_Platform(THEORA_DECODE_STATE *state);
int CreateTheoraFrameSurface_Platform(THEORA_DECODE_STATE *state);
// Up to three attempts to lock the surface, making it again after each of the first two that fail;
// a 4:2:0 frame is then packed in the surface's FOURCC and surfaceWritten set (another layout leaves
// the old contents and the flag as it was).
void CopyTheoraFrameToSurface_Platform(THEORA_DECODE_STATE *state, const THEORA_YUV_FRAME *frame, int asyncFlag);

// Packs a 4:2:0 frame into locked surface bits: YV12 (Y, then V and U planes at half the pitch),
// YUY2 (Y0 U Y1 V) or UYVY (U Y0 V Y1). false, writing nothing, for another layout or FOURCC.
bool PackTheoraFrameForSurface(uint32_t fourcc, const THEORA_YUV_FRAME *frame, uint8_t *bits, int pitch);
