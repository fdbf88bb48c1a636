// The pieces of the Direct3D 11 back end that are not built yet, in the one place where they stand.
// The start, the release, the restart, the end, the output windows, the flip and the draw
// preparation call each entry at its place when it is set and pass over it when it is null (a null
// step counts as done), so nothing here pretends to run. The code that builds a piece sets its
// entry (or replaces the call by a direct one and removes the entry).
//
// Null today, by the piece that will fill them:
//   vertex batch           releaseDynamicBuffers (the general vertex and index buffers); the batch's
//                          bookkeeping and the mapping of its buffer at the end of the initial
//                          device states
//   stretch-rect pass      initStretchRect, termStretchRect, stretchRect (without it the flip shows
//                          the back buffer as drawn: nothing is copied from the sub back buffer)
//   auxiliary resources    createBrightnessVolumeTexture, releaseBrightnessVolumeTexture,
//                          createDepthBuffer, releaseDepthBuffer, freeUploadStaging,
//                          restoreHandleResources
//   draw targets, clears   clearDrawTarget
//   handle objects         releaseOtherHandleObjects (shadow maps, vertex and index buffers, shader
//                          handles, and the state cache's forgetting of what it bound)
//   shadow maps            getShadowMapDepthView (the pixel-shader choice binds none without it)
//   models                 releaseModelVertexBuffers
//
// Also waiting, outside this back end: the window layer has no picture for the inactive state, no
// layered (per-pixel transparent) window and no tool bar, so the flip never skips for the first,
// never copies to the second and never places the picture below the third; movies do not exist yet,
// so no graph's movie surface is flagged at a release.
#pragma once

#include "MdGfxD3D11Types.h"

struct D3D11_BACKEND_STEPS {
    // ---- The start, after the batch's buffer, the shaders, the blocks and the layouts ----------------
    int (*createBrightnessVolumeTexture)(); // its result is not checked
    int (*initStretchRect)();
    int (*createDepthBuffer)();
    // ---- The end of the graphics start -----------------------------------------------------------
    int (*clearDrawTarget)(const MD_RECT *rect);
    // ---- The device release, before the output windows go, in this order ---------------------------
    int (*releaseModelVertexBuffers)();
    int (*termStretchRect)();
    int (*freeUploadStaging)();
    int (*releaseDynamicBuffers)();     // the general vertex and index buffers
    int (*releaseDepthBuffer)();
    int (*releaseBrightnessVolumeTexture)();
    // ---- Handles around a restart ----------------------------------------------------------------
    int (*releaseOtherHandleObjects)();
    int (*restoreHandleResources)();
    // ---- The stretch-rect pass -------------------------------------------------------------------
    // Copies source (null: the whole texture) of the source into destination (null: the whole
    // target) of the target, with linear filtering or point sampling.
    int (*stretchRect)(ID3D11Texture2D *sourceTexture, ID3D11ShaderResourceView *sourceView, const MD_RECT *source,
                       ID3D11Texture2D *targetTexture, ID3D11RenderTargetView *targetView, const MD_RECT *destination,
                       int linearFilter);
    // ---- The pixel-shader choice -----------------------------------------------------------------
    // The depth view of a shadow-map handle, bound for the 3-D shaders that receive shadows.
    ID3D11ShaderResourceView *(*getShadowMapDepthView)(int handle);
};

extern D3D11_BACKEND_STEPS g_D3D11Steps;

// Calls the entry when it is set; a null entry counts as success (0).
#define RUN_D3D11_STEP(name, ...) (g_D3D11Steps.name ? g_D3D11Steps.name(__VA_ARGS__) : 0)
