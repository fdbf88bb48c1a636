// Mask screens on the Direct3D 9 back end: the mask buffer's copy on the GPU (the mask image, a
// dynamic texture whose alpha holds each mask byte) and the mask screen, a render target that drawing
// goes into while mask drawing is on; both are the powers of two at or above the mask's size. A
// masked draw first copies its rectangle of the real draw target into the mask screen and at its end
// draws the rectangle back through fixed-function stages whose alpha test passes only where the mask
// byte is 0. The front end's mask code (MdMask.h) reaches these through its mask dispatchers; all on
// the main thread. The objects are in MdGfxD3D9Internal.h (MASK_DEVICE_OBJECTS_D3D9).
#pragma once

#include "MdGfxD3D9Types.h"
#include "MdRect.h"

// Creates what is missing of the mask image (from the whole mask buffer) and the mask screen for a
// mask of width x height. 0, or -1 (logged) at the first object that cannot be made; what was made
// stays.
int CreateMaskScreen_D3D9(int width, int height);
// Before a growth: the set moves aside (nothing is released yet). 0.
int DetachMaskScreen_D3D9();
// After a growth: the whole old area of the mask buffer written and of the old screen copied into the
// new ones, render targets on the old screen moved to the new one, the old set released. 0.
int FinishMaskScreenResize_D3D9(int oldWidth, int oldHeight);
// Every mask object released (also a set left aside). 0.
int ReleaseMaskScreen_D3D9();
// The whole mask area of the image rewritten from the mask buffer (the front end has filled it). 0,
// also when the image cannot be locked.
int FillMaskImage_D3D9(int value);
// The rectangle of the mask buffer (clipped to the mask) written into the image. 0; -1 when the image
// cannot be locked.
int UpdateMaskImage_D3D9(const MD_RECT *rect);
// Render target 0 made the mask screen while mask drawing is on, else the real draw target; then its
// depth surface and the viewport over the draw area. 0.
int SelectMaskDrawTarget_D3D9(int on);
// The start of a masked draw: the rectangle of the real draw target copied into the mask screen. 0.
int SaveTargetToMaskScreen_D3D9(const MD_RECT *rect);
// The end of a masked draw: the rectangle of the mask screen drawn into the real draw target where
// the mask byte is 0. 0.
int ApplyMaskScreen_D3D9(const MD_RECT *rect);
