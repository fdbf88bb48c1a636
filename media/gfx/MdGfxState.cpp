// The graphics front end's global drawing state and the getters of the screen's size and format.
#include "MdGfxState.h"

GRAPHICS_STATE g_GraphicsState = {};

namespace {
const GRAPHICS_STATE &G = g_GraphicsState;
} // namespace

int GetMainScreenSize(int *widthOut, int *heightOut) {
    if (widthOut) *widthOut = G.effectiveScreenWidth ? G.effectiveScreenWidth : 640;
    if (heightOut) *heightOut = G.effectiveScreenHeight ? G.effectiveScreenHeight : 480;
    return 0;
}

int GetMainScreenFormat(int *widthOut, int *heightOut, int *bitsOut) {
    if (widthOut) *widthOut = G.screenWidth;
    if (heightOut) *heightOut = G.screenHeight;
    if (bitsOut) *bitsOut = G.colorBits;
    return 0;
}

int GetScreenColorBits() { return G.colorBits == 0 ? 16 : G.colorBits; }
