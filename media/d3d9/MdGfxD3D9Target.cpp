// The clears and fills of the Direct3D 9 back end (MdGfxD3D9Target.h).
#include "MdGfxD3D9Target.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Texture.h"
#include "MdGfxD3D9Wrap.h"

#include "MdGfxState.h"

namespace {

bool NoDevice() { return !IsDeviceCreated_D3D9(); }

uint32_t Argb(int red, int green, int blue, int alpha) {
    return uint32_t(alpha & 255) << 24 | uint32_t(red & 255) << 16 | uint32_t(green & 255) << 8 | uint32_t(blue & 255);
}

void EndDrawing() {
    FlushPendingDraws_D3D9();
    EndSceneIfBegun_D3D9();
}

} // namespace

int ClearDrawTarget_D3D9(const MD_RECT *rect) {
    if (NoDevice()) return 0;
    EndDrawing();
    GRAPHICS_STATE &G = g_GraphicsState;
    const DRAW_SETTINGS &D = G.draw;
    SetViewportRect_D3D9(0, 0, D.targetWidth, D.targetHeight);
    const uint32_t color = Argb(G.backgroundColor[0], G.backgroundColor[1], G.backgroundColor[2], G.backgroundColor[3]);
    DeviceClear_D3D9(rect ? 1 : 0, rect, MD_D3DCLEAR_TARGET, color, 1.0f, 0);
    SetViewportRect_D3D9(D.drawArea.left, D.drawArea.top, D.drawArea.right, D.drawArea.bottom);
    return 0;
}

int FillGraph_D3D9(GRAPH_RECORD *g, int red, int green, int blue, int alpha) {
    if (NoDevice()) return -1;
    if (!g || !g->source || !g->source->format.renderTarget) return 2;
    EndDrawing();
    const uint32_t color = Argb(red, green, blue, alpha);
    for (int k = 0; k < g->drawEntryCount; ++k) {
        const TEXTURE_DRAW_INFO &e = GraphDrawEntries(g)[k];
        IDirect3DSurface9 *surface = TileObjects_D3D9(*e.tile).Surface(0);
        if (!surface) continue;
        const MD_RECT piece = {e.srcX, e.srcY, e.srcX + e.width, e.srcY + e.height};
        DeviceColorFill_D3D9(surface, &piece, color, 0);
    }
    return 0;
}
