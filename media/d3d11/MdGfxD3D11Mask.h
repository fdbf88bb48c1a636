// Mask screens on the Direct3D 11 back end: the mask buffer's copy on the GPU (the mask image, one
// R8 texel per mask byte) and the mask screen, a render target of the mask's size that drawing goes
// into while mask drawing is on. A masked draw first copies its rectangle of the real draw target
// into the mask screen and at its end copies the rectangle back through the mask pixel shader, which
// keeps only the pixels whose mask byte is 0. The front end's mask code (MdMask.h) reaches these
// through its mask dispatchers; all on the main thread.
#pragma once

#include "MdGfxD3D11Types.h"
#include "MdRect.h"

// The mask objects (MASK_DEVICE_OBJECTS_D3D11) are in MdGfxD3D11Internal.h, where the draw-target
// selection reads them.

// Creates what is missing of the mask image (filled from the whole mask buffer) and the mask screen
// at width x height. 0, or -1 (logged) at the first object that cannot be made; what was made stays.
int CreateMaskScreen_D3D11(int width, int height);
// Before a growth: the screen set moves aside, the mask image goes. 0.
int DetachMaskScreen_D3D11();
// After a growth: the old area of the mask buffer uploaded and of the old screen copied into the new
// ones, render targets on the old screen moved to the new one, the old set released. 0.
int FinishMaskScreenResize_D3D11(int oldWidth, int oldHeight);
// Every mask object released (also a set left aside). 0.
int ReleaseMaskScreen_D3D11();
// The whole mask buffer uploaded into the mask image (the front end has filled it). 0.
int FillMaskImage_D3D11(int value);
// The rectangle of the mask buffer uploaded into the mask image. 0.
int UpdateMaskImage_D3D11(const MD_RECT *rect);
// Render target 0 made the mask screen while mask drawing is on, else the real draw target; then its
// depth buffer and the viewport over the draw area. 0.
int SelectMaskDrawTarget_D3D11(int on);
// The start of a masked draw: the rectangle of the real draw target copied into the mask screen. 0.
int SaveTargetToMaskScreen_D3D11(const MD_RECT *rect);
// The end of a masked draw: the rectangle of the mask screen copied into the real draw target where
// the mask byte is 0. 0.
int ApplyMaskScreen_D3D11(const MD_RECT *rect);
