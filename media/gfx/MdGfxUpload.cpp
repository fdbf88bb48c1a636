// The shared pieces of the hardware back ends' uploads (MdGfxUpload.h).
#include "MdGfxUpload.h"

#include "MdBaseImageUtil.h"
#include "MdPixelConvert.h"

// Supplies the pixel work of texture uploads: it fills the brightness lookup volume, converts one
// face of an image into a texture's format, and clips an upload to single texture tiles.
// ClipUploadPiece gives the tile and the matching rectangles, and ConvertImageFaceRect can then
// convert the image part. The functions share no state and write only through the pointers they
// are given.
void FillBrightnessVolume(uint8_t *texels, size_t rowPitch, size_t slicePitch) {
    for (int z = 0; z < kBrightnessVolumeSide; ++z)
        for (int y = 0; y < kBrightnessVolumeSide; ++y) {
            uint8_t *p = texels + size_t(z) * slicePitch + size_t(y) * rowPitch;
            for (int x = 0; x < kBrightnessVolumeSide; ++x, p += 4) {
                if (x < 8 && y < 8 && z < 8) {
                    p[0] = p[1] = p[2] = p[3] = 255;
                    continue;
                }
                RGBToMaxBrightness(2 * x, 2 * y, 2 * z, &p[2], &p[1], &p[0]);
                p[3] = 255;
            }
        }
}

int64_t BaseImageFaceBytes(const BASEIMAGE &image) {
    // A negative size becomes 0, so a face offset built from it cannot point before the pixels.
    const int64_t bytes = GetBaseImageDataSize(&image);
    return bytes < 0 ? 0 : bytes;
}

int ConvertImageFaceRect(const BASEIMAGE &im, const BASEIMAGE *alpha, int face, const MD_RECT &r, uint8_t *dst,
                         int dstPitch, const COLOR_FORMAT *format, int x, int y, int options, uint32_t colorKey) {
    if (r.left < 0 || r.top < 0 || r.right > im.width || r.bottom > im.height || !im.pixels || !format) return -1;
    const uint8_t *pixels = static_cast<const uint8_t *>(im.pixels) + face * BaseImageFaceBytes(im);
    // An alpha image too small for the rectangle is ignored as a whole, not used in part.
    const bool useAlpha = alpha && alpha->pixels && r.right <= alpha->width && r.bottom <= alpha->height;
    const uint8_t *alphaPixels =
        useAlpha ? static_cast<const uint8_t *>(alpha->pixels) + face * BaseImageFaceBytes(*alpha) : nullptr;
    // Three conditions must hold together: the option, alpha bits in the target format, and no
    // alpha image in use, since that image already supplies the alpha.
    const int keyToAlpha = (options & TRANSFER_OPTION_KEY_TO_ALPHA) && format->alphaWidth != 0 && !useAlpha ? 1 : 0;
    const int result = BltConvertPixelFormat(dst, dstPitch, format, pixels, im.pitch, &im.colorFormat, alphaPixels,
                                             useAlpha ? alpha->pitch : 0, useAlpha ? &alpha->colorFormat : nullptr, x,
                                             y, &r, (options & TRANSFER_OPTION_MIRROR) ? 1 : 0, keyToAlpha, colorKey,
                                             PIXEL_DITHER_NONE, 0, 0, 0, 0);
    return result < 0 ? -1 : 0;
}

const TEXTURE_TILE *ClipUploadPiece(GRAPH_RECORD *g, int layout, int i, int imageX, int imageY, int width, int height,
                                    int x, int y, int blocks, MD_RECT *textureRect, MD_RECT *imageRect) {
    // Layout 1 works in coordinates of the whole source image; otherwise the draw entries limit
    // the upload to the part this graph shows.
    if (layout == 1) {
        const TEXTURE_TILE *tile = &g->source->tiles[i];
        return ClipRectToImageTile(tile, imageX, imageY, width, height, x, y, textureRect, imageRect, blocks) < 0
                   ? nullptr
                   : tile;
    }
    const TEXTURE_DRAW_INFO &entry = GraphDrawEntries(g)[i];
    return ClipRectToTextureTile(&entry, imageX, imageY, width, height, x, y, textureRect, imageRect, blocks) < 0
               ? nullptr
               : entry.tile;
}
