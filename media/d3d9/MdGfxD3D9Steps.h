// The pieces of the Direct3D 9 back end that are not built yet, in the one place where they stand.
// The start, the release, the restart, the end and the flip call each entry at its place when it is
// set and pass over it when it is null (a null step counts as done), so nothing here pretends to
// run. The code that builds a piece sets its entry (or replaces the call by a direct one and
// removes the entry).
//
// Null today, by the piece that will fill them:
//   shader packs, choice    initLibraryShaders (sets the front end's programmable-shader flag; until
//                           then the start makes no vertex declarations, no brightness texture and
//                           no sub back buffer of its own), releaseLibraryShaders, releaseShaderPacks
//   constant sets           resetShaderConstantSets (to their first state, active-set mask 1)
//   vertex declarations     createVertexDeclarations, releaseVertexDeclarations
//   auxiliary resources     createDepthBuffer, releaseDepthBuffer, createBrightnessVolumeTexture,
//                           releaseBrightnessVolumeTexture, restoreHandleResources (the graphs',
//                           shadow maps', buffers' and shaders' objects; the work pools' objects are
//                           made again here)
//   state cache             forgetBoundObjects (what the cache believes bound, its material sources
//                           and its changed flag, after a new device), refreshAllDeviceStates,
//                           resendCachedStates (the setters' part of the state restore),
//                           setRenderTarget (without it the back end binds render targets itself)
//   vertex batch            resetVertexBatch (its count to 0)
//   handle objects          releaseOtherHandleObjects (shadow maps, vertex and index buffers, shader
//                           handles)
//   models                  releaseModelVertexBuffers, setUpModelVertexBuffers
//   graph contents          restoreGraphContents (the front end's reload of every graph from its
//                           source after a restart; the user's restore function is called here)
//
// Also waiting, outside this back end: the draw operations (circles, boxes, the pixel read) that the
// start's calibration of the shape span offset draws with, so the offsets keep their -0.5 until they
// exist; the window layer has no picture for the inactive state, no layered window, no tool bar, no
// fixed- or keep-window-size option and no override window, so the flip never skips for the first,
// never copies to the second and never places the picture below the third; movies do not exist yet,
// so no graph's movie surface is flagged at a release.
#pragma once

#include "MdGfxD3D9Types.h"

struct D3D9_BACKEND_STEPS {
    // ---- The start, after the device exists, in this order -------------------------------------
    int (*createDepthBuffer)();
    int (*initLibraryShaders)(); // its result is not checked
    int (*createVertexDeclarations)();
    int (*createBrightnessVolumeTexture)();
    int (*resetShaderConstantSets)();
    // ---- The device set-up -----------------------------------------------------------------------
    int (*forgetBoundObjects)();
    // ---- State ----------------------------------------------------------------------------------
    int (*refreshAllDeviceStates)();
    int (*resendCachedStates)();
    int (*resetVertexBatch)();
    int (*setRenderTarget)(int slot, IDirect3DSurface9 *surface, int forceRefresh);
    // ---- The release and the end, in this order ----------------------------------------------------
    int (*releaseOtherHandleObjects)();
    int (*releaseModelVertexBuffers)();
    int (*releaseVertexDeclarations)();
    int (*releaseLibraryShaders)();
    int (*releaseDepthBuffer)();
    int (*releaseBrightnessVolumeTexture)();
    int (*releaseShaderPacks)();
    // ---- The restart -----------------------------------------------------------------------------
    int (*restoreHandleResources)();
    int (*restoreGraphContents)();
    int (*setUpModelVertexBuffers)();
};

extern D3D9_BACKEND_STEPS g_D3D9Steps;

// Calls the entry when it is set; a null entry counts as success (0).
#define RUN_D3D9_STEP(name, ...) (g_D3D9Steps.name ? g_D3D9Steps.name(__VA_ARGS__) : 0)
