// Shape drawing: boxes, lines of any thickness, circles and ovals, triangles and caller-supplied
// vertex lists, each through the common draw-call path to the back end or the software renderer.
#include "ZiReruvovo.h"

#include "DaVuveda.h"

namespace {

GRAPHICS_STATE &G = g_GraphicsState;

VTX2D_TEX *s_vertexBuffer = nullptr;
size_t s_vertexBufferCount = 0;

} // namespace

void FreeVertexListBuffer() {
    FreeLibMemory(s_vertexBuffer);
    s_vertexBuffer = nullptr;
    s_vertexBufferCount = 0;
}

uint32_t PackScreenColor(int red, int green, int blue) {
    const COLOR_FORMAT *f = MemImgGetColorData(MemImgScreenFormat, 0, 0);
    return PackColorCode(f, red, green, blue, 255);
}

int UnpackScreenColor(uint32_t color, int *red, int *green, int *blue) {
    const COLOR_FORMAT *f = MemImgGetColorData(MemImgScreenFormat, 0, 0);
    auto part = [color](uint32_t mask, int width, int shift) {
        if (width <= 0) return 0;
        const uint32_t v = (color & mask) >> shift, max = (1u << width) - 1;
        return int(v * 255 / max);
    };
    if (red) *red = part(f->redMask, f->redWidth, f->redShift);
    if (green) *green = part(f->greenMask, f->greenWidth, f->greenShift);
    if (blue) *blue = part(f->blueMask, f->blueWidth, f->blueShift);
    return 0;
}
