// The image layer's start and end and its lookup tables.
#include "MdImageLayer.h"

// Fills the lookup tables that replace per-pixel clamps, colour products and alpha divisions. The
// g_initialised flag pairs start with end: a second start, or an end without a start, returns -1
// and changes nothing.
uint8_t ClampToByteTable[1280];
int32_t YuvToRgbTables[5][256];
uint8_t AlphaMultiplyTable[256][256];
uint8_t AlphaDivideTable[256][256];
int32_t PlatformLoadersLast = 0;

namespace {

int32_t g_initialised = 0;

void FillTables() {
    for (int i = -512; i < 768; ++i) ClampToByteTable[i + 512] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int i = 0; i < 256; ++i) {
        YuvToRgbTables[YUV_RED_FROM_V][i] = 26148 * (i - 128);
        YuvToRgbTables[YUV_GREEN_FROM_U][i] = 6406 * (128 - i);
        YuvToRgbTables[YUV_GREEN_FROM_V][i] = 13320 * (128 - i);
        YuvToRgbTables[YUV_BLUE_FROM_U][i] = 33062 * (i - 128);
        // Video black is 16, so luma 16 gives 0 and luma 235 gives 19070 x 219 = 4176330, about
        // 254.9 after dividing by 16384.
        YuvToRgbTables[YUV_LUMA][i] = 19070 * (i - 16);
    }
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            AlphaMultiplyTable[i][j] = uint8_t(i * j / 255);
            // Alpha 0 is caught before the division. 200 over alpha 100 gives 510, which the cap
            // turns into 255; the byte cast alone would wrap it to 254.
            const int divided = j == 0 ? 0 : i * 255 / j;
            AlphaDivideTable[i][j] = uint8_t(divided > 255 ? 255 : divided);
        }
}

} // namespace

int InitBaseImageLayer() {
    if (g_initialised == 1) return -1;
    CreateWicFactory();
    PlatformLoadersLast = 1;
    FillTables();
    g_initialised = 1;
    return 0;
}

int TerminateBaseImageLayer() {
    if (g_initialised == 0) return -1;
    ReleaseWicFactory();
    g_initialised = 0;
    return 0;
}

int IsBaseImageLayerInitialised() { return g_initialised; }
