// The pieces of the Direct3D 9 back end that are not built yet, in the one place where they stand.
// The start, the release, the restart, the end and the flip call each entry at its place when it is
// set and pass over it when it is null (a null step counts as done), so nothing here pretends to
// run. The code that builds a piece sets its entry (or replaces the call by a direct one and
// removes the entry).
//
// Null today, by the piece that will fill them:
//   graph textures          textureOfHandle (the texture of a "Graph" or "ShadowMap" handle of a
//                           stage description) is set by the back end's install to
//                           TextureOfHandle_D3D9; tests put their own in its place
//   graph filters           every filter draws here (MdGfxD3D9Filter.h) but the ambient
//                           occlusion, which succeeds without drawing
//
// The model entries (releaseModelVertexBuffers, setUpModelVertexBuffers) are filled by the model
// system when it is installed.
//
// Also waiting, outside this back end: the window never has a tool bar (MeasureToolBarHeight is 0),
// so the flip never places the picture below one; the engine sets no layered mode, picture for the
// inactive state, override window or window size option (MdWindowPresent.h), so in play the flip
// reaches those cases only when a caller of the layer sets them. (Movie frame surfaces are this back
// end's operations, MdGfxD3D9MovieSurface.h; a graph's movie is told of a release by the graphs'
// texture release, ReleaseAllGraphTextures.)
#pragma once

#include "MdGfxD3D9Types.h"

struct D3D9_BACKEND_STEPS {
    // ---- Graph textures ----------------------------------------------------------------------------
    IDirect3DBaseTexture9 *(*textureOfHandle)(int handle);
    // ---- The release and the end -------------------------------------------------------------------
    int (*releaseModelVertexBuffers)();
    // ---- The restart -----------------------------------------------------------------------------
    int (*setUpModelVertexBuffers)();
};

extern D3D9_BACKEND_STEPS g_D3D9Steps;

// Calls the entry when it is set; a null entry counts as success (0).
#define RUN_D3D9_STEP(name, ...) (g_D3D9Steps.name ? g_D3D9Steps.name(__VA_ARGS__) : 0)
