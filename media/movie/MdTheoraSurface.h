// The Theora decoder's platform surface. On Direct3D 9 each decoder of a 4:2:0 stream keeps a video
// surface that every converted frame is copied into, so that the graph front end can draw the frame
// from it; on Direct3D 11, in software mode and for the other chroma layouts there is none and these
// calls do nothing. The surface comes from
// the Direct3D 9 back end's movie-surface operations (CreateMovieFrameSurface_Platform and its kin,
// MdGfxDispatch.h), which also say in which range the device reads it.
#pragma once

#include "MdTheoraState.h"

#include <cstdint>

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
// YUY2 (Y0 U Y1 V) or UYVY (U Y0 V Y1). For a surface the device reads in full range (fullRange 1)
// the video-range samples are stretched to it (Y (Y - 16) x 255 / 219, U and V (c - 128) x 255 / 224
// + 128, rounded and limited to a byte), so that the device's conversion gives the colours of the
// video range. false, writing nothing, for another layout or FOURCC.
bool PackTheoraFrameForSurface(uint32_t fourcc, const THEORA_YUV_FRAME *frame, uint8_t *bits, int pitch,
                               int fullRange);
// Whether the decoder draws through a surface on this renderer: it holds one, or had one that a
// device reset took (FlagTheoraSurfaceLost; made again at the next copy).
bool TheoraUsesFrameSurface(const THEORA_DECODE_STATE *state);
// A device reset: the surface, an object of the device that goes, is released now and flagged lost
// (the next copy makes it again), and every form of the wanted frame is made again at its next
// conversion (the graphs' textures came back empty). 0.
int FlagTheoraSurfaceLost(THEORA_DECODE_STATE *state);
