// Mask screens: a per-pixel stencil over the draw target, one byte per pixel, 0 where drawing may
// change the target. While mask drawing is on, every drawing call is bracketed by BeginMaskedDraw and
// EndMaskedDraw: on the software path the drawing goes into a work copy of the destination rectangle
// and only the pixels whose mask byte is 0 are copied back; an unscaled software blit instead takes
// the mask screen as its stencil (MaskStencilFor). Masks are images loaded as mask handles
// (type 7, "Mask") and combined into the mask screen by AND, OR or copy.
#pragma once

#include "MdBaseImage.h"
#include "MdHandle.h"
#include "MdRect.h"
#include "MdMemImg.h"

#include <cstdint>

struct MASK_HANDLE_DATA {
    HANDLE_RECORD header;
    uint8_t *bytes;
    int32_t pitch;
    int32_t width, height;
    int32_t valid;
};

struct MASK_SCREEN_DATA {
    int32_t initialised;
    int32_t width, height;
    uint8_t *buffer;
    int32_t pitch;
    int32_t pendingArea;
    int32_t exists;
    int32_t useRequested;
    int32_t drawingOn;
    int32_t nesting;
    int32_t workValid;
    MEMIMG work;
};
extern MASK_SCREEN_DATA g_MaskScreen;

int InitMaskSystem();
int EndMaskSystem();
int BuildMaskScreen();
int TearDownMaskScreen();
int RecreateMaskScreen();
int ReleaseMaskSurfaces();
int CreateMaskScreenSurfaces(int create, int width, int height);
int EnableMaskScreen(int flag);
int IsMaskUseRequested();
int FillMaskBuffer(int flag);
int DrawMaskToMaskScreen(int x, int y, int mask, int mode);
int LoadMask(const char *path);
int LoadMaskW(const char16_t *path, int async);
int LoadMaskData(int handle, const char16_t *path);
int CopyBaseImageToMask(const BASEIMAGE *image, int x, int y, int mask);
int GetMaskSize(int *width, int *height, int mask);
int ReleaseAllMasks();
int BeginMaskedDraw(MD_RECT rect);
int EndMaskedDraw(MD_RECT rect);
// The mask screen as the stencil of a software draw made straight into `target` (the draw target),
// which then stands for the bracket of BeginMaskedDraw and EndMaskedDraw in one pass: the bytes of
// the target's pixel (0, 0) and their pitch; null where the bracket must serve (the hardware path,
// mask drawing off, a bracket open, a mask screen smaller than the target, a work image of another
// pixel size).
const uint8_t *MaskStencilFor(const MEMIMG *target, ptrdiff_t *pitch);
// A new blank mask of width x height (zeroed bytes); the handle or -1.
int CreateMask(int width, int height);

// Mask drawing is on (requested and a mask screen exists).
inline bool IsMaskDrawingOn() { return g_MaskScreen.drawingOn != 0; }
// Closes a pending masked-draw area over the current draw area (before the draw area, the draw
// target or the mask use changes).
void CloseMaskedDrawArea();
// The reset of the draw settings: mask use requested, mask drawing off.
void ResetMaskDrawState();
