// DXT1 to DXT5 blocks into 32-bit ARGB pixels.
#include "MdCompressedImage.h"

#include "MdMemory.h"

#include <cstddef>
#include <cstring>

namespace {

// Turns 4 x 4 blocks into rows of 32-bit pixels. ExpandCompressedBaseImage walks the faces and
// their blocks and hands each block to DecodeCompressedBlock, which has DecodeColours fill 16
// opaque or clear pixels, then for codes 2 to 5 replaces their alpha from the block's first 8
// bytes. Unpremultiply comes last for codes 2 and 4, since it divides by that final alpha. The
// image record is changed only after the whole new buffer is filled, so each failure return leaves
// it as it was.
uint32_t Read16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Read24(const uint8_t *p) { return Read16(p) | uint32_t(p[2]) << 16; }

struct Rgb {
    uint32_t r, g, b;
};

// Widens a 5:6:5 colour to 8 bits a channel with truncating division: red 31 gives 255, red 16
// gives 4080 / 31 = 131. The top field needs no mask because Read16 yields at most 16 bits.
Rgb Endpoint(uint32_t c) { return Rgb{(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31}; }

uint32_t Argb(uint32_t a, const Rgb &c) { return a << 24 | c.r << 16 | c.g << 8 | c.b; }

// The colour block (8 bytes) into 16 pixels with the colour table's alpha.
void DecodeColours(const uint8_t *block, bool threeColourAllowed, uint32_t *out) {
    const uint32_t c0 = Read16(block), c1 = Read16(block + 2), indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 |
                                                                          uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
    const Rgb e0 = Endpoint(c0), e1 = Endpoint(c1);
    uint32_t table[4];
    table[0] = Argb(255, e0);
    table[1] = Argb(255, e1);
    // The order of the raw 16-bit codes, not of the widened colours, picks the table: c0 > c1
    // gives four opaque colours, otherwise a midpoint and a clear entry. Blocks with their own
    // alpha pass false and get four colours in either order.
    if (!threeColourAllowed || c0 > c1) {
        table[2] = Argb(255, Rgb{(2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3});
        table[3] = Argb(255, Rgb{(e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3});
    } else {
        const Rgb mid{(e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2};
        table[2] = Argb(255, mid);
        table[3] = Argb(0, mid);
    }
    // Pixel i has its index in bits 2i and 2i + 1, so each index byte holds one row, leftmost
    // pixel in the low bits.
    for (int i = 0; i < 16; ++i) out[i] = table[(indices >> (2 * i)) & 3];
}

// Each colour channel c becomes c x 255 / A, limited to 255; alpha 0 gives black (DXT2) or keeps the
// colour (DXT4).
void Unpremultiply(uint32_t *pixels, bool zeroAlphaBlack) {
    for (int i = 0; i < 16; ++i) {
        const uint32_t p = pixels[i], a = p >> 24;
        if (a == 0) {
            if (zeroAlphaBlack) pixels[i] = 0;
            continue;
        }
        uint32_t out = a << 24;
        for (int shift = 0; shift <= 16; shift += 8) {
            // With c = 64 and a = 128 this gives 16320 / 128 = 127. A colour above its alpha, such
            // as 200 with alpha 100, gives 510 and must be limited, or it would spill into the
            // next channel.
            const uint32_t c = ((p >> shift) & 0xFF) * 255 / a;
            out |= (c > 255 ? 255 : c) << shift;
        }
        pixels[i] = out;
    }
}

int BlockBytes(int formatCode) { return formatCode == 1 ? 8 : 16; }

} // namespace

int DecodeCompressedBlock(int formatCode, const uint8_t *block, uint32_t *pixels) {
    switch (formatCode) {
    case 1: DecodeColours(block, true, pixels); return 0;
    case 2:
    case 3: {
        DecodeColours(block + 8, false, pixels);
        for (int i = 0; i < 16; ++i) {
            // Two pixels share a byte, the even one in the low half. Times 17 spreads 0..15 over
            // 0..255: 8 becomes 136, 15 becomes 255.
            const uint32_t a = ((block[i / 2] >> (4 * (i & 1))) & 15) * 17;
            pixels[i] = (pixels[i] & 0xFFFFFF) | a << 24;
        }
        if (formatCode == 2) Unpremultiply(pixels, true);
        return 0;
    }
    case 4:
    case 5: {
        DecodeColours(block + 8, false, pixels);
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t alphas[8] = {a0, a1};
        if (a0 > a1) {
            // Six steps between the two ends: 255 and 0 give 218 at index 2 and 36 at index 7.
            for (uint32_t k = 1; k <= 6; ++k) alphas[k + 1] = ((7 - k) * a0 + k * a1) / 7;
        } else {
            // Equal or ascending ends leave room for four steps only, as indices 6 and 7 are fixed
            // at 0 and 255; ends 0 and 255 give 51 at index 2.
            for (uint32_t k = 1; k <= 4; ++k) alphas[k + 1] = ((5 - k) * a0 + k * a1) / 5;
            alphas[6] = 0;
            alphas[7] = 255;
        }
        // The 48 index bits are split into two 24-bit halves of eight pixels, so each 3-bit index
        // lies within one word; pixel 9 uses bits 3 to 5 of the second half.
        const uint32_t groups[2] = {Read24(block + 2), Read24(block + 5)};
        for (int i = 0; i < 16; ++i) {
            const uint32_t index = (groups[i / 8] >> (3 * (i % 8))) & 7;
            pixels[i] = (pixels[i] & 0xFFFFFF) | alphas[index] << 24;
        }
        if (formatCode == 4) Unpremultiply(pixels, false);
        return 0;
    }
    default: return -1;
    }
}

int ExpandCompressedBaseImage(BASEIMAGE *image, int freeOld) {
    const int code = image->colorFormat.formatCode;
    if (code == 0) return 0;
    if (code > 5 || image->width <= 0 || image->height <= 0 || !image->pixels) return -1;
    const int64_t faceStride = GetBaseImageDataSize(image);
    const int faces = image->faceCount != 0 ? 6 : 1;
    const int64_t blocksX = (int64_t(image->width) + 3) / 4, blocksY = (int64_t(image->height) + 3) / 4;
    // Sizes are rounded up to whole blocks: a 5 x 5 image has 2 x 2 blocks, a pitch of 32 bytes
    // and 8 rows, 256 bytes a face.
    const int64_t pitch = blocksX * 16, rows = blocksY * 4;
    const int64_t faceBytes = pitch * rows;
    if (faceStride < 0 || pitch > INT32_MAX || faceBytes * faces > INT32_MAX) return -1;
    uint8_t *pixels = static_cast<uint8_t *>(AllocLibMemory(size_t(faceBytes * faces), BASEIMAGE_MEMORY_TAG, __LINE__));
    if (!pixels) return -1;

    const int blockBytes = BlockBytes(code);
    const uint8_t *source = static_cast<const uint8_t *>(image->pixels);
    for (int face = 0; face < faces; ++face) {
        // Faces lie faceStride apart in the source, but only the blocks of the top level are read
        // from each.
        const uint8_t *blocks = source + face * faceStride;
        uint8_t *out = pixels + face * faceBytes;
        for (int64_t by = 0; by < blocksY; ++by)
            for (int64_t bx = 0; bx < blocksX; ++bx) {
                uint32_t block[16];
                DecodeCompressedBlock(code, blocks + (by * blocksX + bx) * blockBytes, block);
                for (int row = 0; row < 4; ++row)
                    std::memcpy(out + (by * 4 + row) * pitch + bx * 16, block + 4 * row, 16);
            }
    }
    // The old blocks are the source of the loop above, so they can go only now. Without freeOld
    // the caller needs its own pointer to them, since the next line overwrites the image's.
    if (freeOld) FreeLibMemory(image->pixels);
    image->pixels = pixels;
    InitColorDataARGB32(&image->colorFormat);
    image->pitch = int32_t(pitch);
    image->mipCount = 1;
    return 0;
}
