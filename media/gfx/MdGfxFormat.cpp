// Texture colour formats: the texture colour-format index of a graph's format descriptor, the table
// of COLOR_FORMATs indexed by it, the five standard screen formats, and the mip-size and tile-clip
// helpers of the back ends.
#include "MdGraph.h"

#include <cstring>

namespace {

// Turns a graph's format description into an index and the index into a ready COLOR_FORMAT.
// GetTextureFormatIndex does the first step, GetTextureColorFormat the second, and
// GetTextureColorData joins them for plain 16-bit and 32-bit textures. The row numbers filled in
// the constructor and the numbers returned by GetTextureFormatIndex are one agreement, so they
// must change together. The table is built once, on first use, and is only read afterwards. The
// clip helpers stand apart: they cut a copy down to one texture piece and give the result in
// texture and image coordinates.
struct TextureFormatTable {
    COLOR_FORMAT formats[TEXTURE_FORMAT_NUM];
    COLOR_FORMAT standard[5];
    TextureFormatTable() {
        // Rows that nothing below fills stay all zero, among them 0 to 5, the indices for 4-bit
        // and 8-bit colour.
        std::memset(formats, 0, sizeof formats);
        COLOR_FORMAT *f = formats;
        InitColorDataFromMasks(&f[6], 16, 0xF800, 0x07E0, 0x001F, 0);
        InitColorDataFromMasks(&f[7], 32, 0xFF0000, 0xFF00, 0xFF, 0);
        InitColorDataFromMasks(&f[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        InitColorDataFromMasks(&f[9], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        InitColorDataFromMasks(&f[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
        InitColorDataFromMasks(&f[11], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        // Block codes 1 to 11 take rows 12 to 22. Each starts as a 32-bit colour with alpha;
        // formatCode and bitDepth must be set after that call, since it fills the same record.
        for (int code = 1; code <= 11; ++code) {
            COLOR_FORMAT &c = f[11 + code];
            InitColorDataFromMasks(&c, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
            c.formatCode = uint8_t(code);
            c.bitDepth = uint8_t(code == 1 ? 4 : 8);
        }
        // Channel formats: four, one and two channels, each as 16-bit integer / 16-bit float /
        // 32-bit float (one and two channels also 8-bit first); the render-target rows repeat them.
        struct Channel {
            int index, channels, bits, isFloat;
        };
        static const Channel channels[] = {
            {24, 4, 16, 0}, {25, 4, 16, 1}, {26, 4, 32, 1},                  //
            {27, 1, 8, 0},  {28, 1, 16, 0}, {29, 1, 16, 1}, {30, 1, 32, 1}, //
            {31, 2, 8, 0},  {32, 2, 16, 0}, {33, 2, 16, 1}, {34, 2, 32, 1}, //
            {38, 4, 16, 0}, {39, 4, 16, 1}, {40, 4, 32, 1},                  //
            {41, 1, 8, 0},  {42, 1, 16, 0}, {43, 1, 16, 1}, {44, 1, 32, 1}, //
            {45, 2, 8, 0},  {46, 2, 16, 0}, {47, 2, 16, 1}, {48, 2, 32, 1},
        };
        // The total depth is channels times bits, so row 26 has 4 * 32 = 128 bits. The masks are
        // zero because the channel count and width describe these formats.
        for (const Channel &c : channels)
            InitColorDataFromMasks(&f[c.index], c.channels * c.bits, 0, 0, 0, 0, c.channels, c.bits, c.isFloat);
        InitColorDataFromMasks(&f[35], 16, 0xF800, 0x07E0, 0x001F, 0);
        InitColorDataFromMasks(&f[36], 32, 0xFF0000, 0xFF00, 0xFF, 0);
        InitColorDataFromMasks(&f[37], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);

        InitColorDataFromMasks(&standard[0], 16, 0xF800, 0x07E0, 0x001F, 0);
        InitColorDataFromMasks(&standard[1], 16, 0xF800, 0x07C0, 0x003E, 0);
        InitColorDataFromMasks(&standard[2], 16, 0x7C00, 0x03E0, 0x001F, 0);
        // Red is in the low byte here, while the next entry has blue there.
        InitColorDataFromMasks(&standard[3], 32, 0xFF, 0xFF00, 0xFF0000, 0);
        InitColorDataFromMasks(&standard[4], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    }
};

const TextureFormatTable &Table() {
    // A function-local static is built on the first call, even when several threads arrive
    // together, and can be used from other static initialisers.
    static const TextureFormatTable table;
    return table;
}

// The overlap of [x, x + w) x [y, y + h) with [ax, ax + aw) x [ay, ay + ah); false when empty.
bool Intersect(int x, int y, int w, int h, int ax, int ay, int aw, int ah, MD_RECT *out) {
    // The sums are made in 64 bits, so a rectangle near the int limit does not wrap. For example,
    // [10, 110) and [64, 128) give [64, 110); rectangles that only touch count as empty.
    const int64_t l = x > ax ? x : ax, t = y > ay ? y : ay;
    const int64_t r = int64_t(x) + w < int64_t(ax) + aw ? int64_t(x) + w : int64_t(ax) + aw;
    const int64_t b = int64_t(y) + h < int64_t(ay) + ah ? int64_t(y) + h : int64_t(ay) + ah;
    if (l >= r || t >= b) return false;
    *out = MD_RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
    return true;
}

void Offset(MD_RECT *r, int dx, int dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

void Round4(MD_RECT *r) {
    r->left = GraphRoundUp4(r->left);
    r->top = GraphRoundUp4(r->top);
    r->right = GraphRoundUp4(r->right);
    r->bottom = GraphRoundUp4(r->bottom);
}

} // namespace

const COLOR_FORMAT *GetTextureColorFormat(int index) {
    // An index out of range gives null. Otherwise the pointer leads into the static table, so the
    // caller must not free it.
    if (index < 0 || index >= TEXTURE_FORMAT_NUM) return nullptr;
    return &Table().formats[index];
}

// The order of the tests decides the result: a block code wins over everything, then one and two
// channels, then 4-bit and 8-bit colour, and only then render target, float and alpha. A
// bitsPerChannel of 0 counts as not given, and colorBits decides instead.
int GetTextureFormatIndex(const GRAPH_FORMAT_DESC *d) {
    const int bits = d->colorBits, cb = d->bitsPerChannel;
    // Render-target rows lie 14 above the plain ones: one 8-bit integer channel is 27, as a render
    // target 41.
    const int rt = d->renderTarget ? 14 : 0;
    if (d->blockCode >= 1 && d->blockCode <= 11) return 11 + d->blockCode;
    if (d->channelCount == 1) {
        if (!d->floatChannels) return ((cb ? cb < 16 : bits < 16) ? 27 : 28) + rt;
        return ((cb ? cb < 32 : bits < 32) ? 29 : 30) + rt;
    }
    if (d->channelCount == 2) {
        if (!d->floatChannels) return ((cb ? cb < 16 : bits < 32) ? 31 : 32) + rt;
        return ((cb ? cb < 32 : bits < 64) ? 33 : 34) + rt;
    }
    // Real alpha wins over transparencyAsAlpha when both are set. These depths return before the
    // render-target test, so that flag has no effect on them.
    if (bits == 4) return d->alphaChannel ? 2 : d->transparencyAsAlpha ? 4 : 0;
    if (bits == 8) return d->alphaChannel ? 3 : d->transparencyAsAlpha ? 5 : 1;
    if (d->renderTarget) {
        if (d->floatChannels) return (cb ? cb < 32 : bits < 128) ? 39 : 40;
        if (cb > 8) return 38;
        // Alpha targets share row 37 at any depth, so a 16-bit target with alpha gets a 32-bit
        // format.
        if (d->alphaChannel || d->transparencyAsAlpha) return 37;
        return bits == 16 ? 35 : 36;
    }
    if (d->floatChannels) return (cb ? cb < 32 : bits < 128) ? 25 : 26;
    if (cb > 8) return 24;
    if (d->alphaChannel) return bits == 16 ? 8 : 9;
    if (d->transparencyAsAlpha) return bits == 16 ? 10 : 11;
    return bits == 16 ? 6 : 7;
}

const COLOR_FORMAT *GetTextureColorData(int alpha, int transparencyAsAlpha, int bits32, int renderTarget) {
    // The fields left at zero steer the lookup past the block, channel and float cases. Alpha with
    // 32 bits gives row 9, or row 37 as a render target.
    GRAPH_FORMAT_DESC d = {};
    d.alphaChannel = uint8_t(alpha ? 1 : 0);
    d.transparencyAsAlpha = uint8_t(transparencyAsAlpha ? 1 : 0);
    d.colorBits = uint8_t(bits32 ? 32 : 16);
    d.renderTarget = uint8_t(renderTarget ? 1 : 0);
    return GetTextureColorFormat(GetTextureFormatIndex(&d));
}

const COLOR_FORMAT *GetStandardColorData(int type) {
    if (type < 0 || type > 4) return nullptr;
    return &Table().standard[type];
}

int ComputeMipLevelSize(int width, int height, int level, int *widthOut, int *heightOut) {
    // Each halving rounds down and the minimum of 1 is applied at the end: 100x30 at level 5 gives
    // 3x1. After 32 halvings any int is 0, so the cap changes no result and only bounds the loop.
    for (int i = 0; i < level && i < 32; ++i) {
        width /= 2;
        height /= 2;
    }
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    if (widthOut) *widthOut = width;
    if (heightOut) *heightOut = height;
    return 0;
}

// Cuts the copy down to the part on this piece. With x = 200, width = 100, imageX = 0 and a piece
// at dstX = 256, srcX = 0, the overlap 256 to 300 becomes texture 0 to 44 and image 56 to 100.
// Without overlap it returns -1 and leaves both outputs untouched.
int ClipRectToTextureTile(const TEXTURE_DRAW_INFO *entry, int imageX, int imageY, int width, int height, int x, int y,
                          MD_RECT *textureRect, MD_RECT *imageRect, int roundTo4) {
    MD_RECT r;
    if (!Intersect(x, y, width, height, entry->dstX, entry->dstY, entry->width, entry->height, &r)) return -1;
    *textureRect = r;
    Offset(textureRect, entry->srcX - entry->dstX, entry->srcY - entry->dstY);
    *imageRect = r;
    Offset(imageRect, imageX - x, imageY - y);
    // Rounding comes after the shift, because each rectangle is rounded in its own coordinates.
    if (roundTo4) {
        Round4(textureRect);
        Round4(imageRect);
    }
    return 0;
}

// Works like ClipRectToTextureTile, but the tile's own corner is texture position 0, so its place
// is simply subtracted. Clipping uses the used size, which keeps the copy out of the rest of the
// texture.
int ClipRectToImageTile(const TEXTURE_TILE *tile, int imageX, int imageY, int width, int height, int x, int y,
                        MD_RECT *textureRect, MD_RECT *imageRect, int roundTo4) {
    MD_RECT r;
    if (!Intersect(x, y, width, height, tile->x, tile->y, tile->usedWidth, tile->usedHeight, &r)) return -1;
    *textureRect = r;
    Offset(textureRect, -tile->x, -tile->y);
    *imageRect = r;
    Offset(imageRect, imageX - x, imageY - y);
    if (roundTo4) {
        Round4(textureRect);
        Round4(imageRect);
    }
    return 0;
}
