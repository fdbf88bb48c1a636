// What the hardware back ends decide alike about draw targets (MdGfxTargetShared.h).
#include "MdGfxTargetShared.h"

#include "MdColorFormat.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"

#include <cstring>

// Answers questions about the current draw targets from the shared graphics state, so that the
// hardware back ends agree on them. Handles pass through checked lookups first, and those results
// decide the alpha-target flag and fill the shadow constants. The draw-area matrices come from the
// draw settings and the camera. Pixel reads and region copies go through a lock of the draw
// target, and each lock that succeeds is followed by an unlock before the function returns.
bool IsScreenTargetCode(int h) {
    return h == SCREEN_BACK || h == SCREEN_FRONT || h == SCREEN_CODE_3 || h == SCREEN_CODE_16;
}

// The type table is asked first, so the lookup is skipped while graph handles are not registered.
// The lookup itself may wait for a pending load.
GRAPH_RECORD *TargetGraphOf(int handle) {
    return handle > 0 && g_HandleTypes[HANDLE_TYPE_GRAPH].registered ? GetGraphRecord(handle, 0) : nullptr;
}

SHADOW_MAP_RECORD *TargetShadowMapOf(int handle) {
    return handle > 0 && GetHandleType(handle) == HANDLE_TYPE_SHADOWMAP ? GetShadowMapRecord(handle, 0) : nullptr;
}

bool RefreshAlphaTargetFlag() {
    DRAW_SETTINGS &D = g_GraphicsState.draw;
    int flag = 1;
    for (int slot = 1; slot < MAX_RENDER_TARGET_SLOTS; ++slot)
        if (D.renderTargets[slot] > 0) flag = 0;
    const int target = D.renderTargets[0];
    // A second bound target or a screen code in slot 0 skips the lookup, so the null test below
    // covers those cases too.
    const GRAPH_RECORD *g = flag && !IsScreenTargetCode(target) ? TargetGraphOf(target) : nullptr;
    if (!g || !g->source->format.texture || !g->source->format.alphaChannel) flag = 0;
    if (flag == D.alphaTarget) return false;
    D.alphaTarget = flag;
    return true;
}

MAT4F DrawAreaInverse() {
    const MD_RECT &a = g_GraphicsState.draw.drawArea;
    const double w = a.right - a.left, h = a.bottom - a.top;
    MAT4D viewport, inverse;
    // Centre and size of the area: left 100 and right 740 give centre 420 and width 640. An empty
    // area counts as 1 pixel, because a size of 0 would leave a matrix that has no inverse.
    BuildViewportMatrixD(&viewport, a.left + w * 0.5, a.top + h * 0.5, w > 0 ? w : 1.0, h > 0 ? h : 1.0);
    InvertMatrix4x4D(&inverse, &viewport);
    MAT4F out;
    ConvertMat4DToMat4F(&out, &inverse);
    return out;
}

MAT4F DrawAreaProjection() {
    const MAT4F inverse = DrawAreaInverse();
    if (g_GraphicsState.draw.projection2DCurrent) return inverse;
    MAT4F camera, p;
    MultiplyMatrix4x4(&camera, &g_GraphicsState.camera.projectionF, &g_GraphicsState.camera.viewportF);
    MultiplyMatrix4x4(&p, &camera, &inverse);
    return p;
}

namespace {

// A valid shadow map in a slot of the front end (a pending load finished; a failed one counts as none).
const SHADOW_MAP_RECORD *SlotMap(int slot) {
    // The slot is not range-checked here, so callers must pass a valid index.
    const int handle = g_ShadowMapSlots[slot];
    return handle > 0 ? GetShadowMapRecord(handle, 0) : nullptr;
}

} // namespace

void ShadowSlotParams(int slot, float out[5]) {
    // Lights beyond the number in use keep this 1.0, as do all three on an empty slot.
    out[2] = out[3] = out[4] = 1.0f;
    const SHADOW_MAP_RECORD *r = SlotMap(slot);
    if (!r) {
        out[0] = 1.0f;
        out[1] = 0.0f;
        return;
    }
    out[0] = r->shaderParam0;
    out[1] = r->shaderParam2;
    // The first three lights in the order they went to the device.
    const LIGHT_TABLE &L = g_GraphicsState.lights;
    const int lights = L.deviceSlotsUsed < 3 ? L.deviceSlotsUsed : 3;
    for (int j = 0; j < lights; ++j) {
        const int index = L.deviceSlotMap[j];
        // The slot map may hold an index out of range or one whose light is gone; such an entry
        // keeps 1.0.
        const LIGHT_RECORD *l = index >= 0 && index < MAX_LIGHT_NUM ? L.slots[index] : nullptr;
        if (l && !l->shadowUse[slot]) out[2 + j] = 0.0f;
    }
}

void ShadowSlotMatrix(int slot, float out[16]) {
    const SHADOW_MAP_RECORD *r = SlotMap(slot);
    // The swapped indices do the transposing: out[1] takes m[1][0].
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 4; ++c) out[4 * j + c] = r ? r->viewProjection.m[c][j] : c == 3 ? -1.0f : 0.0f;
}

int ReadDrawTargetPixelByLock(int x, int y) {
    const MD_RECT r = {x, y, x + 1, y + 1};
    BASEIMAGE image;
    if (LockDrawTargetAsBaseImage(&r, &image, -1, -1, -1, 1, 0) < 0) return -1;
    // The colour is taken while the lock is held.
    const int color = ReadBackPixelColor(image);
    UnlockDrawTarget();
    return color;
}

int CopyRegionByLock(const GRAPH_RECORD *source, const GRAPH_RECORD *destination, const MD_RECT *rect, int x, int y) {
    BASEIMAGE image;
    if (LockDrawTargetAsBaseImage(rect, &image, source ? source->header.handle : SCREEN_BACK, 0, 0, 1, 0) < 0)
        return -1;
    // The lock already applied rect, so the locked image is sent whole, from its own (0, 0).
    const MD_RECT all = {0, 0, image.width, image.height};
    TransferBaseImageToGraphAt(&image, nullptr, &all, x, y, destination->header.handle, 0, nullptr);
    UnlockDrawTarget();
    return 0;
}

// floatFormat counts only at 16 bits; any other depth ignores it.
void ChooseShadowMapFormats(SHADOW_MAP_RECORD *r) {
    if (r->bitDepth == 16) {
        r->textureFormatIndex = r->floatFormat ? 43 : 42;
        r->depthFormatIndex = 0;
    } else {
        r->textureFormatIndex = 44;
        r->depthFormatIndex = 2;
    }
}

int ReadBackPixelColor(const BASEIMAGE &image) {
    const COLOR_FORMAT &f = image.colorFormat;
    const uint8_t *p = static_cast<const uint8_t *>(image.pixels);
    int rgb[3] = {0, 0, 0};
    if (f.channelCount > 0 && f.floatFlag) {
        for (int c = 0; c < 3; ++c) {
            float v = 1.0f; // a channel the format lacks
            if (c < f.channelCount && f.bitsPerChannel == 16) {
                uint16_t half;
                std::memcpy(&half, p + 2 * c, 2);
                v = HalfFloatToFloat(half);
            } else if (c < f.channelCount) {
                std::memcpy(&v, p + 4 * c, 4);
            }
            // The negated test also sends NaN to 0. Values between are cut, not rounded: 0.5 gives
            // 127.
            rgb[c] = !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : int(v * 255.0f);
        }
    } else if (f.bytesPerPixel == 2 || f.bytesPerPixel == 4) {
        // Cleared first, because a 2-byte pixel fills only half of it.
        uint32_t code = 0;
        std::memcpy(&code, p, f.bytesPerPixel);
        UnpackColorCode(&f, code, &rgb[0], &rgb[1], &rgb[2], nullptr);
    }
    return int(0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]));
}
