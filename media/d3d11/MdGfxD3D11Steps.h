// The pieces of the Direct3D 11 back end that are not built yet, in the one place where they stand.
// The start, the release, the restart, the end, the output windows, the flip and the draw
// preparation call each entry at its place when it is set and pass over it when it is null (a null
// step counts as done), so nothing here pretends to run. The code that builds a piece sets its
// entry (or replaces the call by a direct one and removes the entry).
//
// Null today, by the piece that will fill them: nothing (the model system fills the model entries
// when it is installed).
//
// Also waiting, outside this back end: the window never has a tool bar (MeasureToolBarHeight is 0),
// so the flip never places the picture below one; the engine sets no layered mode, picture for the
// inactive state or window size option (MdWindowPresent.h), so in play the flip reaches those cases
// only when a caller of the layer sets them. (A graph's movie is told of a release by the graphs'
// texture release, ReleaseAllGraphTextures.)
#pragma once

#include "MdGfxD3D11Types.h"

struct D3D11_BACKEND_STEPS {
    // ---- The device release, before the output windows go, in this order ---------------------------
    int (*releaseModelVertexBuffers)();
    // ---- The restart, after the handles' resources are back ----------------------------------------
    int (*setUpModelVertexBuffers)();
};

extern D3D11_BACKEND_STEPS g_D3D11Steps;

// Calls the entry when it is set; a null entry counts as success (0).
#define RUN_D3D11_STEP(name, ...) (g_D3D11Steps.name ? g_D3D11Steps.name(__VA_ARGS__) : 0)
