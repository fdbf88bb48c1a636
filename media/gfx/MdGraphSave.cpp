// Saving the draw target or a graph as an image file (see MdGraphSave.h).
#include "MdGraphSave.h"

#include "MdGfx.h"
#include "MdGraphInternal.h"

#include "MdBaseImage.h"
#include "MdImageSave.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstring>

namespace {

// Writes pixels of the draw target or a graph to an image file. The entry points check the
// rectangle and the type, then SaveLockedRect locks that area as a base image, hands it to the
// writer for the type and unlocks it. A whole texture saved as DDS takes another path: each face
// and level is copied out under its own lock, and the copies are written together.
enum { SAVE_BMP = 0, SAVE_JPEG = 1, SAVE_PNG = 2, SAVE_DDS = 3 };

// The default branch writes DDS for any value outside the first three, so callers have to filter
// the type with KnownType first. Its last two arguments mean no cube map and one level.
int WriteImage(const char16_t *name, const BASEIMAGE *image, int type, int jpegQuality, int jpegFlag, int pngLevel) {
    switch (type) {
    case SAVE_BMP: return WriteBaseImageBMPFile(name, image);
    case SAVE_JPEG: return WriteBaseImageJPEGFile(name, image, jpegQuality, jpegFlag);
    case SAVE_PNG: return WriteBaseImagePNGFile(name, image, pngLevel);
    default: return WriteBaseImageDDSFile(name, image, 0, 1);
    }
}

bool KnownType(int type) { return type >= SAVE_BMP && type <= SAVE_DDS; }

// Locks a rectangle of the draw target (handle -1) or of face 0, level 0 of a graph and writes it.
int SaveLockedRect(int handle, const MD_RECT &rect, const char *name, int type, int jpegQuality, int jpegFlag,
                   int pngLevel) {
    // The name is converted before the lock, so a failed conversion can return without anything to
    // unlock.
    GraphWideName wide(name);
    if (!wide.get()) return -1;
    BASEIMAGE locked;
    if (LockDrawTargetAsBaseImage(&rect, &locked, handle, handle == -1 ? -1 : 0, handle == -1 ? -1 : 0, 1, 0) < 0)
        return -1;
    // The screen has no alpha of its own: what blending left in a hardware back buffer's alpha bits is
    // not saved, so the screen is saved opaque on every renderer.
    COLOR_FORMAT &f = locked.colorFormat;
    if (handle == -1 && !GetGraphRecord(g_GraphicsState.draw.renderTargets[0], 1) && f.channelCount == 0 &&
        f.alphaWidth != 0) {
        // Only the local description of the pixels changes, not the pixels: the alpha bits are
        // declared unused, so a mask of 0xFF000000 moves from alphaMask to unusedMask and the
        // writer sees no alpha channel.
        f.unusedMask |= f.alphaMask;
        f.alphaMask = 0, f.alphaWidth = 0, f.alphaShift = 0;
    }
    const int result = WriteImage(wide.get(), &locked, type, jpegQuality, jpegFlag, pngLevel);
    // The writer reads straight from the locked pixels, so the unlock has to wait until it has
    // returned.
    UnlockDrawTarget();
    return result;
}

// Every face and mip level of a texture graph as one DDS file.
int SaveWholeTextureAsDds(GRAPH_RECORD *g, int handle, const char *name) {
    GraphWideName wide(name);
    if (!wide.get()) return -1;
    const int faces = g->source->format.cubeMap ? 6 : 1;
    const int levels = g->source->format.mipCount > 0 ? g->source->format.mipCount : 1;
    const size_t count = size_t(faces) * size_t(levels);
    // Zeroed, because freeAll walks the whole array even when a lock or allocation fails partway
    // and the later entries were never filled.
    BASEIMAGE *images = static_cast<BASEIMAGE *>(AllocLibMemoryZeroed(sizeof(BASEIMAGE) * count, "MdGfx", __LINE__));
    if (!images) {
        WriteLogUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
        return -1;
    }
    auto freeAll = [&] {
        for (size_t i = 0; i < count; ++i) FreeBaseImagePixels(&images[i]);
        FreeLibMemory(images);
    };
    for (int face = 0; face < faces; ++face) {
        for (int level = 0; level < levels; ++level) {
            int w, h;
            ComputeMipLevelSize(g->width, g->height, level, &w, &h);
            const MD_RECT rect = {0, 0, w, h};
            BASEIMAGE locked;
            if (LockDrawTargetAsBaseImage(&rect, &locked, handle, face, level, 1, 0) < 0) {
                freeAll();
                return -1;
            }
            // Levels of one face lie next to each other: with 4 levels, face 2 level 1 goes to
            // index 2 * 4 + 1 = 9.
            BASEIMAGE &out = images[face * levels + level];
            if (AllocBaseImageWithColorData(locked.width, locked.height, &locked.colorFormat, &out) < 0) {
                UnlockDrawTarget();
                freeAll();
                WriteLogUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
                return -1;
            }
            // The pixels are copied because this lock ends before the next level is locked, while
            // the file is written after the loops.
            BltBaseImageAt(0, 0, &locked, &out);
            UnlockDrawTarget();
        }
    }
    const int result = WriteBaseImageDDSFile(wide.get(), images, faces == 6 ? 1 : 0, levels);
    freeAll();
    return result;
}

} // namespace

int SaveDrawTargetToFile(int left, int top, int right, int bottom, const char *name, int type, int jpegQuality,
                         int jpegFlag, int pngLevel) {
    const DRAW_SETTINGS &d = g_GraphicsState.draw;
    // Right and bottom are exclusive: on a target 640 wide, right may be 640, while left equal to
    // right is refused as empty.
    if (!(0 <= left && left < right && right <= d.targetWidth && 0 <= top && top < bottom && bottom <= d.targetHeight))
        return -1;
    if (!KnownType(type)) return 0;
    return SaveLockedRect(-1, MD_RECT{left, top, right, bottom}, name, type, jpegQuality, jpegFlag, pngLevel);
}

int SaveDrawTargetAsJpeg(int left, int top, int right, int bottom, const char *name, int quality, int flag) {
    return SaveDrawTargetToFile(left, top, right, bottom, name, SAVE_JPEG, quality, flag, -1);
}

int SaveGraphToFile(int graph, int left, int top, int right, int bottom, const char *name, int type, int jpegQuality,
                    int jpegFlag, int pngLevel) {
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    if (!g || !g->source) return -1;
    const bool whole = left == 0 && top == 0 && right == g->width && bottom == g->height;
    // A smaller rectangle, or a graph that is not a texture, goes on to the single-image path even
    // for DDS and saves face 0, level 0 alone.
    if (whole && type == SAVE_DDS && g->source->format.texture) return SaveWholeTextureAsDds(g, graph, name);
    if (!(0 <= left && left < right && right <= g->width && 0 <= top && top < bottom && bottom <= g->height)) return -1;
    if (!KnownType(type)) return 0;
    return SaveLockedRect(graph, MD_RECT{left, top, right, bottom}, name, type, jpegQuality, jpegFlag, pngLevel);
}

int SaveGraphAsPng(int graph, int left, int top, int right, int bottom, const char *name, int level) {
    // The JPEG quality and flag passed here are not read for a PNG.
    return SaveGraphToFile(graph, left, top, right, bottom, name, SAVE_PNG, 80, 1, level);
}
