// What the hardware back ends decide alike about draw targets: the handles a target slot names,
// the alpha-target flag, the colour of a pixel read back from a target, and the projection onto
// the draw area.
#pragma once

#include "MdBaseImage.h"
#include "MdGraph.h"

// The screen codes a draw-target slot can hold instead of a handle.
bool IsScreenTargetCode(int handle);
// The graph or shadow map a slot's handle names, or null.
GRAPH_RECORD *TargetGraphOf(int handle);
SHADOW_MAP_RECORD *TargetShadowMapOf(int handle);

// Whether draws go to an alpha target: only draw target 0 bound, and it a texture graph with an
// alpha channel. Stores the flag in the draw settings; true when it changed.
bool RefreshAlphaTargetFlag();

// The colour (0xFFRRGGBB) of the first pixel of a locked read-back: half and full float channels
// clamped to 0..255 (a channel the format lacks reads 1.0), packed 16- and 32-bit codes unpacked;
// black for another layout.
int ReadBackPixelColor(const BASEIMAGE &image);
// The draw target's pixel (x, y) through a lock of the front end: as ReadBackPixelColor, -1 when
// it cannot be locked.
int ReadDrawTargetPixelByLock(int x, int y);
// The rectangle of the source graph (the screen when null) into a graph that cannot be drawn into at
// (x, y): a lock of the source and an upload. 0; -1 when the lock fails.
int CopyRegionByLock(const GRAPH_RECORD *source, const GRAPH_RECORD *destination, const MD_RECT *rect, int x, int y);

// The texture and depth format indexes of a shadow map: 16 bits take 42 (43 with a float channel)
// and 16-bit depth, anything else 44 and 32-bit depth.
void ChooseShadowMapFormats(SHADOW_MAP_RECORD *record);

// The map of target pixels into the clip space of the draw area (the inverse of its viewport
// matrix), and the projection that ends there: that map alone for 2-D drawing, else the camera's
// projection times its viewport matrix times it.
MAT4F DrawAreaInverse();
MAT4F DrawAreaProjection();

// The five shadow parameters of shadow-map slot 0..2: the map's two depth parameters (1.0 and 0.0
// for an empty slot), then 1.0 for each of the first three lights sent to the device, 0.0 where a
// light does not take that map's shadow.
void ShadowSlotParams(int slot, float out[5]);
// The slot's map's view-projection, transposed, or four rows of (0, 0, 0, -1) for an empty slot.
void ShadowSlotMatrix(int slot, float out[16]);
