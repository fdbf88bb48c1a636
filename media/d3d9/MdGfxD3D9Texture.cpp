// Graph textures on the Direct3D 9 back end (MdGfxD3D9Texture.h).
#include "MdGfxD3D9Texture.h"

#include "MdGfxD3D9Batch.h"
#include "MdGfxD3D9Internal.h"
#include "MdGfxD3D9Settings.h"
#include "MdGfxD3D9ShadowMap.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Wrap.h"

#include "MdBaseImageUtil.h"
#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdGraphLoad.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdThread.h"

#include <cstring>
#include <initializer_list>

namespace {

// Shared by both upload functions. After logging it they do not report a failure for the refusal.
const char16_t *const DXT_REFUSED = u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// Returns -1 in every case, so that a failing branch can log and return in one statement.
int Fail(const char16_t *text) {
    WriteLogUtf16(text);
    return -1;
}

// The formats of the explicit format codes 1..22.
const uint32_t EXPLICIT_FORMATS[23] = {
    0,
    MD_D3DFMT_R8G8B8,      MD_D3DFMT_A8R8G8B8,     MD_D3DFMT_X8R8G8B8,      MD_D3DFMT_R5G6B5,
    MD_D3DFMT_X1R5G5B5,    MD_D3DFMT_A1R5G5B5,     MD_D3DFMT_A4R4G4B4,      MD_D3DFMT_R3G3B2,
    MD_D3DFMT_A8R3G3B2,    MD_D3DFMT_X4R4G4B4,     MD_D3DFMT_A2B10G10R10,   MD_D3DFMT_G16R16,
    MD_D3DFMT_A8B8G8R8,    MD_D3DFMT_X8B8G8R8,     MD_D3DFMT_A2R10G10B10,   MD_D3DFMT_A16B16G16R16,
    MD_D3DFMT_R16F,        MD_D3DFMT_G16R16F,      MD_D3DFMT_A16B16G16R16F, MD_D3DFMT_R32F,
    MD_D3DFMT_G32R32F,     MD_D3DFMT_A32B32G32R32F,
};

// The format the device table holds for the image's colour index. An index outside the table gives
// 0, which CreateGraphTexture_D3D9 takes as "no usable format".
uint32_t TableFormat(const GRAPH_SOURCE_IMAGE *s) {
    const int index = s->colorFormatIndex;
    return index >= 0 && index < D3D9_TEXTURE_FORMAT_NUM ? g_D3D9FormatTable.formats[index] : 0;
}

// Codes 1 to 5 index the DXT tables; any other code, 0 included, is handled as plain pixels.
bool BlockCompressed(const BASEIMAGE &image) {
    return image.colorFormat.formatCode >= 1 && image.colorFormat.formatCode <= 5;
}

// The DXT format of the image's block code, or 0.
uint32_t MatchingDxt(const BASEIMAGE &image) {
    static const uint32_t dxt[6] = {0, MD_D3DFMT_DXT1, MD_D3DFMT_DXT2, MD_D3DFMT_DXT3, MD_D3DFMT_DXT4, MD_D3DFMT_DXT5};
    return BlockCompressed(image) ? dxt[image.colorFormat.formatCode] : 0;
}

// A DXT code is four characters with 'D' in the lowest byte and the digit in the highest, so the
// codes lie in order between DXT1 and DXT5. The low-byte test drops unrelated values that fall
// into that range.
bool IsDxt(uint32_t format) { return format >= MD_D3DFMT_DXT1 && format <= MD_D3DFMT_DXT5 && (format & 0xFF) == 'D'; }

// Stays at 1 once a side is used up, as the mip levels of an oblong texture do: 256 at level 3
// gives 32, 4 at level 3 gives 1.
int Halved(int size, int level) { return size >> level > 1 ? size >> level : 1; }

int RoundUpPow2(int v) {
    // 100 gives 128, 128 stays 128, and 0 or less gives 1. The stop at 1 << 30 keeps the doubling
    // from overflowing.
    int p = 1;
    while (p < v && p < (1 << 30)) p *= 2;
    return p;
}

// The bytes of one level of w x h pixels of the image's format, and its rows.
int64_t LevelBytes(const BASEIMAGE &image, int w, int h) {
    // A block covers 4x4 pixels, so it takes 16 * bitDepth / 8 = bitDepth * 2 bytes, and a partly
    // covered block counts whole. At 4 bits a 10x6 level has 3x2 blocks of 8 bytes, 48 in all.
    if (BlockCompressed(image))
        return int64_t(image.colorFormat.bitDepth) * ((w + 3) / 4) * ((h + 3) / 4) * 2;
    return int64_t(w) * h * image.colorFormat.bytesPerPixel;
}
// For compressed images a row is a row of blocks, so this must be paired with LevelRows and not
// with the pixel height. The 10x6 level at 4 bits has 2 rows of 24 bytes.
int64_t LevelRowBytes(const BASEIMAGE &image, int w) {
    if (BlockCompressed(image)) return int64_t(image.colorFormat.bitDepth) * ((w + 3) / 4) * 2;
    return int64_t(w) * image.colorFormat.bytesPerPixel;
}
int LevelRows(const BASEIMAGE &image, int h) { return BlockCompressed(image) ? (h + 3) / 4 : h; }

// Repeats the getter until it yields an index. A failure while nothing is lent is final, because
// no return could help; otherwise messages are pumped and the thread sleeps a millisecond before
// the next try. A negative answer from the pump ends the wait with -1, so callers must expect a
// failure even from a pool that is merely busy.
template <class Get> int Await(Get get, SYSMEM_POOL_D3D9 &pool) {
    int index;
    // Everything usable is lent: the loader threads give one back while messages are pumped.
    while ((index = get()) < 0) {
        if (!pool.busy) return -1;
        if (g_GraphicsHost.pumpWindowMessagesBody && g_GraphicsHost.pumpWindowMessagesBody() < 0) return -1;
        SleepMilliseconds(1);
    }
    return index;
}

// One locked level of a texture: its own lock, or a work surface that goes on with UpdateSurface.
class LevelLock {
public:
    // Keeps a reference to the upload description, which therefore has to outlive this object.
    // Nothing is locked yet.
    LevelLock(const TILE_UPLOAD_D3D9 &u, int face, int level) : u_(u), face_(face), level_(level) {}
    // Covers the early returns between Lock and Unlock. The result is lost here, so a caller that
    // goes on must call Unlock itself to learn whether the copy failed.
    ~LevelLock() { Unlock(); }
    LevelLock(const LevelLock &) = delete;
    LevelLock &operator=(const LevelLock &) = delete;

    // Locks rect of the level (null: the whole level). 0, -1.
    int Lock(const MD_RECT *rect) {
        // The work surface is asked for at the size of the whole level, so rect_ names the same
        // place in the work surface and in the texture.
        const int w = Halved(u_.textureWidth, level_), h = Halved(u_.textureHeight, level_);
        rect_ = rect ? *rect : MD_RECT{0, 0, w, h};
        MD_D3DLOCKED_RECT locked = {};
        int hr;
        if (u_.workSurface) {
            index_ = AwaitSysMemSurface_D3D9(w, h, u_.format, u_.async);
            if (index_ < 0) return -1;
            work_ = static_cast<IDirect3DSurface9 *>(g_D3D9SurfacePool.entries[index_].object);
            hr = SurfaceLockRect_D3D9(work_, &locked, &rect_, MD_D3DLOCK_DISCARD, u_.async);
        } else if (u_.source->format.cubeMap) {
            hr = CubeTextureLockRect_D3D9(reinterpret_cast<IDirect3DCubeTexture9 *>(u_.texture), uint32_t(face_),
                                          uint32_t(level_), &locked, &rect_, 0, u_.async);
        } else {
            hr = TextureLockRect_D3D9(reinterpret_cast<IDirect3DTexture9 *>(u_.texture), uint32_t(level_), &locked,
                                      &rect_, 0, u_.async);
        }
        if (hr != MD_D3D_OK || !locked.pBits) {
            // A lock that succeeded but gave no address still has to be undone, and Unlock does
            // nothing unless locked_ is set. The Give that follows has no effect when Unlock has
            // already returned the surface, since index_ is -1 by then.
            if (hr == MD_D3D_OK) locked_ = true, Unlock();
            Give();
            return -1;
        }
        locked_ = true;
        // Points at the top-left pixel of the locked rectangle, not of the level, so writers count
        // rows and columns from the rectangle's corner.
        bits_ = static_cast<uint8_t *>(locked.pBits);
        pitch_ = locked.Pitch;
        return 0;
    }
    // Unlocks, and sends a work surface's rectangle to the level. 0, -1 when the copy failed.
    int Unlock() {
        if (!locked_) return 0;
        // Cleared first, which turns the destructor's later call into a no-op.
        locked_ = false;
        int result = 0;
        if (u_.workSurface) {
            // The work surface must be unlocked before UpdateSurface may read it, and it goes back
            // to the pool only after the copy, since another upload could otherwise overwrite it.
            SurfaceUnlockRect_D3D9(work_, u_.async);
            IDirect3DSurface9 *target = nullptr;
            const int hr = u_.source->format.cubeMap
                               ? CubeTextureGetCubeMapSurface_D3D9(reinterpret_cast<IDirect3DCubeTexture9 *>(u_.texture),
                                                                   uint32_t(face_), uint32_t(level_), &target, u_.async)
                               : TextureGetSurfaceLevel_D3D9(reinterpret_cast<IDirect3DTexture9 *>(u_.texture),
                                                             uint32_t(level_), &target, u_.async);
            if (hr != MD_D3D_OK || !target ||
                DeviceUpdateSurface_D3D9(work_, &rect_, target, rect_.left, rect_.top, u_.async) != MD_D3D_OK)
                result = -1;
            ReleaseObject_D3D9(target, u_.async);
            Give();
        } else if (u_.source->format.cubeMap) {
            CubeTextureUnlockRect_D3D9(reinterpret_cast<IDirect3DCubeTexture9 *>(u_.texture), uint32_t(face_),
                                       uint32_t(level_), u_.async);
        } else {
            TextureUnlockRect_D3D9(reinterpret_cast<IDirect3DTexture9 *>(u_.texture), uint32_t(level_), u_.async);
        }
        return result;
    }
    uint8_t *Bits() const { return bits_; }
    int Pitch() const { return pitch_; }
    const MD_RECT &Rect() const { return rect_; }

private:
    // Resets index_, so a surface is returned once however Lock and Unlock end.
    void Give() {
        if (index_ >= 0) ReturnSysMemSurface_D3D9(index_, u_.async);
        index_ = -1;
        work_ = nullptr;
    }
    const TILE_UPLOAD_D3D9 &u_;
    int face_, level_;
    // -1 while no work-pool surface is held; work_ is the surface of that entry.
    int index_ = -1;
    IDirect3DSurface9 *work_ = nullptr;
    // Kept after Lock because Unlock copies exactly this part to the same place in the level.
    MD_RECT rect_ = {};
    bool locked_ = false;
    // Set by a successful Lock and not cleared by Unlock, after which the address must no longer
    // be used.
    uint8_t *bits_ = nullptr;
    int pitch_ = 0;
};

// rows rows of rowBytes bytes from src (pitch srcPitch) into a lock, each row at the lock's pitch.
void CopyRows(const LevelLock &lock, const uint8_t *src, int64_t srcPitch, int64_t rowBytes, int rows) {
    // Only rowBytes bytes of each row are written, so the padding of the lock stays untouched.
    // rowBytes must not exceed the width that was locked.
    for (int y = 0; y < rows; ++y)
        std::memcpy(lock.Bits() + int64_t(y) * lock.Pitch(), src + int64_t(y) * srcPitch, size_t(rowBytes));
}

const char16_t *MipLockFailure(const TILE_UPLOAD_D3D9 &u) {
    return u.source->format.cubeMap ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                    : u"ミップマップテクスチャのロックに失敗しました\n";
}

int Faces(const TILE_UPLOAD_D3D9 &u) { return u.source->format.cubeMap ? 6 : 1; }

} // namespace

// An explicit code from 1 to 22 wins over the device table; any other value, 0 included, falls
// back to the table entry of the image's colour index.
uint32_t GraphTextureFormat_D3D9(const GRAPH_SOURCE_IMAGE *s) {
    const int code = s->format.formatOverride;
    if (code >= 1 && code <= 22) return EXPLICIT_FORMATS[code];
    return TableFormat(s);
}

// ---- Pools ---------------------------------------------------------------------------------------

int AwaitSysMemSurface_D3D9(int width, int height, uint32_t format, int async) {
    // Can hold the calling thread until a surface comes back. Each index obtained must go to
    // ReturnSysMemSurface_D3D9, or the pool still counts it as lent and later waits may not end.
    return Await([&] { return GetSysMemSurface_D3D9(width, height, format, async); }, g_D3D9SurfacePool);
}

int AwaitSysMemTexture_D3D9(int cube, int width, int height, int mipLevels, uint32_t format, int async) {
    // The same wait for whole textures; the index goes back through ReturnSysMemTexture_D3D9.
    return Await([&] { return GetSysMemTexture_D3D9(cube, width, height, mipLevels, format, async); },
                 g_D3D9TexturePool);
}

// ---- Creation and release --------------------------------------------------------------------------

int CreateGraphTexture_D3D9(GRAPH_SOURCE_IMAGE *s, int async) {
    if (NoDevice_D3D9()) return -1;
    if (!s || !s->format.texture) return 0;
    // The table entry is required even when an explicit format code takes its place on the next
    // line.
    if (TableFormat(s) == 0) return Fail(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    const uint32_t format = GraphTextureFormat_D3D9(s);
    const bool cube = s->format.cubeMap != 0, target = s->format.renderTarget != 0;
    const uint32_t levels = uint32_t(s->mipCount > 1 ? s->mipCount : 1);
    const int depthIndex = s->depthBitsCode >= 0 && s->depthBitsCode <= 2 ? s->depthBitsCode : 0;
    // Textures, surfaces and multisample surfaces a tile already has are kept, so the loop can run
    // again over a partly built image. On a failure, what was made so far stays in the tiles until
    // ReleaseGraphTexture_D3D9.
    for (int i = 0; i < s->tileCount; ++i) {
        const TEXTURE_TILE &tile = s->tiles[i];
        TILE_OBJECTS_D3D9 t = TileObjects_D3D9(tile);
        if (!t.o) return -1;
        // Direct3D 9Ex has no managed pool.
        if (g_D3D9.d3dEx) s->format.managed = 0;
        const uint32_t tw = uint32_t(tile.textureWidth), th = uint32_t(tile.textureHeight);
        // Cube maps are left out: a cube target gets neither a multisample nor a depth surface
        // here.
        if (target && !cube) {
            uint32_t type = 0, quality = 0;
            // type and quality go into the check as wanted and are used as it leaves them; type 0
            // means no multisampling from here on.
            if (s->format.multisampleCount > 0) {
                type = s->format.multisampleCount, quality = s->format.multisampleQuality;
                Direct3DCheckMultisample_D3D9(format, &type, &quality, 0, async);
            }
            if (type != 0 && !t.Multisample() &&
                (DeviceCreateRenderTarget_D3D9(tw, th, format, type, quality, 0, &t.Multisample(), async) != MD_D3D_OK ||
                 !t.Multisample())) {
                t.Multisample() = nullptr;
                return Fail(u"書き込み専用サーフェスの作成に失敗しました\n");
            }
            const bool screenMultisampled = g_GraphicsState.screenSampleCount > 1;
            // In Direct3D 9 a depth surface must have the same multisampling as the target it is
            // used with. When the screen is multisampled and the graph is not, or the reverse, the
            // screen's depth surface cannot serve, so the tile gets its own even if depthBuffer is
            // off.
            const bool needsDepth = s->depthBuffer || (screenMultisampled && type == 0) || (!screenMultisampled && type != 0);
            // Unlike the other objects, the depth surface is not kept but made anew on each call,
            // or dropped when it is no longer needed.
            ReleaseObject_D3D9(t.Depth(), async);
            t.Depth() = nullptr;
            if (needsDepth &&
                (DeviceCreateDepthStencilSurface_D3D9(tw, th, g_D3D9FormatTable.depth[depthIndex], type, quality, 0,
                                                      &t.Depth(), async) != MD_D3D_OK ||
                 !t.Depth())) {
                t.Depth() = nullptr;
                return Fail(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
            }
        }
        if (!t.Slot(0)) {
            const uint32_t usage = target ? uint32_t(MD_D3DUSAGE_RENDERTARGET) : 0u;
            // Direct3D 9 allows render targets only in the default pool. The uploads read the same
            // managed flag to choose between a direct lock and a way through system memory, which
            // is why it is cleared in the image itself under 9Ex.
            const uint32_t pool = s->format.managed && !target ? MD_D3DPOOL_MANAGED : MD_D3DPOOL_DEFAULT;
            if (cube) {
                IDirect3DCubeTexture9 *texture = nullptr;
                if (DeviceCreateCubeTexture_D3D9(tw, levels, usage, format, pool, &texture, async) != MD_D3D_OK || !texture)
                    return Fail(u"キューブマップテクスチャの作成に失敗しました\n");
                t.Slot(0) = texture;
            } else {
                IDirect3DTexture9 *texture = nullptr;
                if (DeviceCreateTexture_D3D9(tw, th, levels, usage, format, pool, &texture, async) != MD_D3D_OK || !texture)
                    return Fail(u"テクスチャの作成に失敗しました\n");
                t.Slot(0) = texture;
            }
        }
        for (int face = 0; face < (cube ? 6 : 1); ++face) {
            // A face surface that is still held is not fetched again, which would leak the
            // reference.
            if (t.Surface(face)) continue;
            const int hr = cube ? CubeTextureGetCubeMapSurface_D3D9(static_cast<IDirect3DCubeTexture9 *>(t.Slot(0)),
                                                                    uint32_t(face), 0, &t.Surface(face), async)
                                : TextureGetSurfaceLevel_D3D9(static_cast<IDirect3DTexture9 *>(t.Slot(0)), 0,
                                                              &t.Surface(face), async);
            if (hr != MD_D3D_OK || !t.Surface(face)) {
                t.Surface(face) = nullptr;
                return Fail(cube ? u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n"
                                 : u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
            }
        }
        // Runs on each call, also for a texture that was kept, so calling this again for a render
        // target wipes its picture to 0.
        if (target)
            for (int face = 0; face < (cube ? 6 : 1); ++face) DeviceColorFill_D3D9(t.Surface(face), nullptr, 0, async);
    }
    return 0;
}

int ReleaseGraphTexture_D3D9(GRAPH_SOURCE_IMAGE *s) {
    if (!s || !s->format.texture) return 0;
    for (int i = 0; i < s->tileCount; ++i) {
        TILE_OBJECTS_D3D9 t = TileObjects_D3D9(s->tiles[i]);
        if (!t.o) continue;
        // Slot 0, the texture, goes last, after the surfaces taken from it. The nulled slots make
        // a second release harmless and let CreateGraphTexture_D3D9 see what it has to build.
        for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 0}) {
            ReleaseObject_D3D9(t.Slot(slot), 0);
            t.Slot(slot) = nullptr;
        }
    }
    return 0;
}

int RestoreHandleResources_D3D9() {
    const HANDLE_TYPE_RECORD &t = g_HandleTypes[HANDLE_TYPE_GRAPH];
    if (!t.registered) return 0;
    // The range from lowestIndex to highestIndex may have holes. The results are not looked at, so
    // one graph that cannot be rebuilt does not stop those after it.
    for (int i = t.lowestIndex; t.count > 0 && i <= t.highestIndex; ++i) {
        const HANDLE_RECORD *record = t.slots[i];
        if (!record) continue;
        const GRAPH_RECORD *g = reinterpret_cast<const GRAPH_RECORD *>(record);
        if (g->source && g->source->format.texture) CreateGraphTexture_Platform(g->source, 0);
    }
    RestoreOtherHandleResources_D3D9();
    return 0;
}

// ---- Uploads -------------------------------------------------------------------------------------

int UploadImageNoMips_D3D9(const TILE_UPLOAD_D3D9 *up) {
    const TILE_UPLOAD_D3D9 &u = *up;
    const BASEIMAGE &im = *u.image;
    const MD_RECT &d = u.destRect;
    const int w = d.right - d.left, h = d.bottom - d.top;
    if (w <= 0 || h <= 0) return 0;
    // The column right of the used part and the row below it repeat its edge, so that filtering at
    // the edge sees the image, not the texture's unused rest.
    const int right = u.usedWidth < u.textureWidth && d.right == u.usedWidth ? 1 : 0;
    const int bottom = u.usedHeight < u.textureHeight && d.bottom == u.usedHeight ? 1 : 0;
    // A 100x60 image sent whole into a 128x64 texture locks 101x61 pixels. A piece that ends
    // before the used edge is not widened, nor is one that reaches the texture's own edge, where
    // there is no spare column or row.
    const MD_RECT widened = {d.left, d.top, d.right + right, d.bottom + bottom};
    const bool whole = d.left == 0 && d.top == 0 && d.right == u.textureWidth && d.bottom == u.textureHeight;
    const int bpp = u.colorFormat ? u.colorFormat->bytesPerPixel : 0;
    for (int face = 0; face < Faces(u); ++face) {
        LevelLock lock(u, face, 0);
        if (lock.Lock(&widened) < 0) return Fail(u"テクスチャのロックに失敗しました\n");
        // Blocks are copied unchanged only when both sides have the same DXT format and the whole
        // texture is covered, because the data is read from the start of the face. Such a piece is
        // never widened: reaching the texture's edge rules out a spare column or row.
        if (MatchingDxt(im) != 0 && MatchingDxt(im) == u.format && whole) {
            const uint8_t *data = static_cast<const uint8_t *>(im.pixels) + face * BaseImageFaceBytes(im);
            const int64_t rowBytes = LevelRowBytes(im, u.textureWidth);
            // The size test keeps the copy inside the bytes of one face.
            if (data && LevelBytes(im, u.textureWidth, u.textureHeight) <= BaseImageFaceBytes(im))
                CopyRows(lock, data, rowBytes, rowBytes, LevelRows(im, u.textureHeight));
        } else if (IsDxt(u.format) || BlockCompressed(im)) {
            WriteLogUtf16(DXT_REFUSED);
        } else {
            // Writes from the lock's corner, which is the corner of the destination rectangle. On
            // a failure the return leaves the unlocking to the destructor.
            if (ConvertImageFaceRect(im, u.alphaImage, face, u.sourceRect, lock.Bits(), lock.Pitch(), u.colorFormat, 0, 0,
                                     u.options, u.source->colorKey) < 0)
                return -1;
            // Edge copies, for 2- and 4-byte pixels.
            if (bpp == 2 || bpp == 4) {
                // The row goes first and the column then runs over h + bottom rows, so the corner
                // pixel receives the image's last pixel. In the other order the corner would be
                // copied from a row not yet written.
                if (bottom)
                    std::memcpy(lock.Bits() + int64_t(h) * lock.Pitch(), lock.Bits() + int64_t(h - 1) * lock.Pitch(),
                                size_t(w) * size_t(bpp));
                if (right)
                    for (int y = 0; y < h + bottom; ++y) {
                        uint8_t *row = lock.Bits() + int64_t(y) * lock.Pitch();
                        std::memcpy(row + size_t(w) * bpp, row + size_t(w - 1) * bpp, size_t(bpp));
                    }
            }
        }
        // Called by hand because for a work surface the real copy happens here and may fail.
        if (lock.Unlock() < 0) return -1;
    }
    return 0;
}

int UploadImageWithMips_D3D9(const TILE_UPLOAD_D3D9 *up) {
    const TILE_UPLOAD_D3D9 &u = *up;
    const BASEIMAGE &im = *u.image;
    const MD_RECT &d = u.destRect;
    // mipCount 0 and 1 both mean a single level.
    const int faces = Faces(u), mips = u.source->mipCount > 1 ? u.source->mipCount : 1;
    const bool whole = d.left == 0 && d.top == 0 && d.right == u.textureWidth && d.bottom == u.textureHeight;
    const bool ownLevels = im.mipCount >= mips;
    // Compressed blocks can be taken over only if they cover the whole texture, bring enough
    // levels and have the texture's exact DXT format. Any other upload into a DXT texture is
    // refused, since nothing here compresses pixels.
    const bool blocksAsThey = whole && ownLevels && MatchingDxt(im) != 0 && MatchingDxt(im) == u.format;
    if (!blocksAsThey && IsDxt(u.format)) {
        WriteLogUtf16(DXT_REFUSED);
        return 0;
    }
    if (blocksAsThey || ownLevels) {
        // The image's own levels as they are, row by row at the locked pitch.
        const uint8_t *data = static_cast<const uint8_t *>(im.pixels);
        if (!data || (!blocksAsThey && BlockCompressed(im))) return -1;
        const int64_t faceBytes = BaseImageFaceBytes(im);
        for (int face = 0; face < faces; ++face) {
            // The levels of a face follow each other without gaps, and each face starts at a
            // multiple of faceBytes. An 8x8 face at 4 bytes per pixel has its levels at 0, 256,
            // 320 and 336 and ends at 340.
            int64_t at = face * faceBytes;
            for (int level = 0; level < mips; ++level) {
                const int w = Halved(u.textureWidth, level), h = Halved(u.textureHeight, level);
                const int64_t bytes = LevelBytes(im, w, h), rowBytes = LevelRowBytes(im, w);
                // Sizes come from the texture, not the image, so this stops before an image with
                // less data is read past the end of its face.
                if (at + bytes > (face + 1) * faceBytes) return -1;
                LevelLock lock(u, face, level);
                if (lock.Lock(nullptr) < 0) return Fail(MipLockFailure(u));
                CopyRows(lock, data + at, rowBytes, rowBytes, LevelRows(im, h));
                if (lock.Unlock() < 0) return -1;
                at += bytes;
            }
        }
        return 0;
    }
    // Converted level 0, then each level halved from the one before.
    const MD_RECT &r = u.sourceRect;
    // Power-of-two sides halve without a remainder down to 1: a 100x60 rectangle is held as
    // 128x64, then 64x32, 32x16 and so on.
    const int w0 = RoundUpPow2(r.right - r.left), h0 = RoundUpPow2(r.bottom - r.top);
    const int bpp = u.colorFormat ? u.colorFormat->bytesPerPixel : 0;
    if (bpp <= 0 || w0 <= 0 || h0 <= 0) return -1;
    // Every level is stored at the pitch of level 0, so one value serves the conversion, the
    // halving and the copy. The sizes are worked out in 64 bits.
    const int64_t pitch = int64_t(w0) * bpp, imageBytes = pitch * h0;
    uint8_t *buffer = static_cast<uint8_t *>(AllocLibMemory(size_t(imageBytes * 2), __FILE__, __LINE__));
    if (!buffer) return Fail(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    // The levels take turns in the two halves: level 1 is made in the second from the first, level
    // 2 in the first from the second. Two are enough, because a level needs only the one before
    // it.
    uint8_t *images[2] = {buffer, buffer + imageBytes};
    int result = 0;
    // Failures leave both loops through result instead of returning, so the buffer is freed below
    // in every case.
    for (int face = 0; face < faces && result == 0; ++face) {
        for (int level = 0; level < mips && result == 0; ++level) {
            uint8_t *current = images[level & 1];
            if (level == 0) {
                if (ConvertImageFaceRect(im, u.alphaImage, face, r, current, int(pitch), u.colorFormat, 0, 0, u.options,
                                         u.source->colorKey) < 0) {
                    result = -1;
                    break;
                }
            } else if (DownsampleHalfBlt(u.colorFormat, current, int(pitch), images[(level - 1) & 1], int(pitch), 0, 0,
                                         0, 0, Halved(w0, level - 1), Halved(h0, level - 1)) < 0) {
                result = -1;
                break;
            }
            // The destination shrinks with the level but keeps at least one pixel: 0 to 100
            // becomes 0 to 50, then 0 to 25, and the empty 0 to 0 at level 7 is widened to 0 to 1.
            MD_RECT lr = {d.left >> level, d.top >> level, d.right >> level, d.bottom >> level};
            if (lr.right <= lr.left) lr.right = lr.left + 1;
            if (lr.bottom <= lr.top) lr.bottom = lr.top + 1;
            LevelLock lock(u, face, level);
            if (lock.Lock(&lr) < 0) {
                result = Fail(MipLockFailure(u));
                break;
            }
            // Row by row at the locked pitch, clipped to the level rectangle: a partial tile takes
            // only its part, a padded pitch keeps its rows apart.
            const int lw = Halved(w0, level), lh = Halved(h0, level);
            // The buffer can be wider than the destination because of the rounding: for a
            // 100-pixel piece held at 128, level 0 copies 100 columns.
            const int cw = lw < lr.right - lr.left ? lw : lr.right - lr.left;
            const int ch = lh < lr.bottom - lr.top ? lh : lr.bottom - lr.top;
            CopyRows(lock, current, pitch, int64_t(cw) * bpp, ch);
            if (lock.Unlock() < 0) result = -1;
        }
    }
    FreeLibMemory(buffer);
    return result;
}

int ImageNeedsConversion_D3D9(const GRAPH_FORMAT_DESC *desc, int colorType, int *outColor, int alphaType,
                              int *outAlpha) {
    // Without a texture, types 1 to 7 need converting. With one, only types 1 to 5 can, and they
    // pass unconverted when the graph's table format is the same DXT format, the case in which the
    // uploads copy blocks. A DXT1 image for an A8R8G8B8 graph gives 1.
    auto needs = [desc](int type) {
        if (!desc || !desc->texture) return type >= 1 && type <= 7 ? 1 : 0;
        if (type < 1 || type > 5) return 0;
        static const uint32_t dxt[6] = {0, MD_D3DFMT_DXT1, MD_D3DFMT_DXT2, MD_D3DFMT_DXT3, MD_D3DFMT_DXT4,
                                        MD_D3DFMT_DXT5};
        const int index = GetTextureFormatIndex(desc);
        const uint32_t format = index >= 0 && index < D3D9_TEXTURE_FORMAT_NUM ? g_D3D9FormatTable.formats[index] : 0;
        return format == dxt[type] ? 0 : 1;
    };
    if (outColor) *outColor = needs(colorType);
    if (outAlpha) *outAlpha = alphaType < 0 ? 0 : needs(alphaType);
    return 0;
}

// ---- Into a graph --------------------------------------------------------------------------------

namespace {

// The render-target path: each face's rectangle converted into a system-memory surface of its
// size, then copied into the tiles it reaches.
int UploadToRenderTarget(int x1, int y1, int w, int h, int x, int y, GRAPH_RECORD *g, const BASEIMAGE *image,
                         const BASEIMAGE *alphaImage, int options, int layout, int async) {
    GRAPH_SOURCE_IMAGE *s = g->source;
    const uint32_t format = TableFormat(s);
    const COLOR_FORMAT *colorFormat = GetFormatColorData_D3D9(format);
    if (!colorFormat) return -1;
    const int faces = image->faceCount > 1 ? image->faceCount : 1;
    if (faces > 6) return -1;
    IDirect3DSurface9 *surfaces[6] = {};
    // Every later way out passes through here, so surfaces made before a failure are released too.
    // The array starts as nulls, which marks the entries not reached.
    auto cleanUp = [&](int result) {
        for (IDirect3DSurface9 *&surface : surfaces) ReleaseObject_D3D9(surface, async), surface = nullptr;
        return result;
    };
    // The rectangle as it stands in the image: the surfaces hold it from their (0, 0).
    const MD_RECT rect = {x1, y1, x1 + w, y1 + h};
    for (int f = 0; f < faces; ++f) {
        if (DeviceCreateOffscreenPlainSurface_D3D9(uint32_t(w), uint32_t(h), format, MD_D3DPOOL_SYSTEMMEM, &surfaces[f],
                                                   async) != MD_D3D_OK ||
            !surfaces[f]) {
            surfaces[f] = nullptr;
            // The substitute below mirrors tile 0 and holds one face, so it cannot serve a cube
            // map image or a graph of several tiles.
            if (faces > 1 || s->tileCount > 1) {
                WriteLogUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
                return cleanUp(-1);
            }
            // Short of system memory: one texture of the tile's size in its place.
            const TEXTURE_TILE &tile = s->tiles[0];
            IDirect3DTexture9 *texture = nullptr;
            if (DeviceCreateTexture_D3D9(uint32_t(tile.textureWidth), uint32_t(tile.textureHeight), 1, 0, format,
                                         MD_D3DPOOL_SYSTEMMEM, &texture, async) != MD_D3D_OK ||
                !texture) {
                WriteLogUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
                return cleanUp(-1);
            }
            MD_D3DLOCKED_RECT locked = {};
            int result = -1;
            if (TextureLockRect_D3D9(texture, 0, &locked, nullptr, 0, async) == MD_D3D_OK && locked.pBits) {
                MD_RECT clipped = rect;
                // Cuts the image rectangle at the tile's right and bottom edges: with x 200 and w
                // 100, a 256-wide tile takes 56 columns. A negative x or y, or an empty rest,
                // converts nothing and counts as success.
                if (x + w > tile.textureWidth) clipped.right = x1 + (tile.textureWidth - x);
                if (y + h > tile.textureHeight) clipped.bottom = y1 + (tile.textureHeight - y);
                result = x >= 0 && y >= 0 && clipped.right > clipped.left && clipped.bottom > clipped.top
                             ? ConvertImageFaceRect(*image, alphaImage, 0, clipped, static_cast<uint8_t *>(locked.pBits),
                                                    locked.Pitch, colorFormat, x, y, options, s->colorKey)
                             : 0;
                TextureUnlockRect_D3D9(texture, 0, async);
                // UpdateTexture needs the source unlocked and its levels as large as the
                // destination's, hence a texture of the tile's size and not of the rectangle's.
                if (result == 0 &&
                    DeviceUpdateTexture_D3D9(reinterpret_cast<IDirect3DBaseTexture9 *>(texture), static_cast<IDirect3DBaseTexture9 *>(tile.textureObjects->texture),
                                             async) != MD_D3D_OK)
                    result = -1;
            }
            ReleaseObject_D3D9(texture, async);
            return cleanUp(result);
        }
        MD_D3DLOCKED_RECT locked = {};
        if (SurfaceLockRect_D3D9(surfaces[f], &locked, nullptr, MD_D3DLOCK_DISCARD, async) != MD_D3D_OK || !locked.pBits)
            return cleanUp(-1);
        // Each face is converted once, however many tiles it reaches; the loop below cuts the
        // pieces from this result.
        const int converted = ConvertImageFaceRect(*image, alphaImage, f, rect, static_cast<uint8_t *>(locked.pBits),
                                                   locked.Pitch, colorFormat, 0, 0, options, s->colorKey);
        SurfaceUnlockRect_D3D9(surfaces[f], async);
        if (converted < 0) return cleanUp(-1);
    }
    // With layout 1 the index counts the tiles of the source image, otherwise the draw entries of
    // this graph. ClipUploadPiece gets the same layout, so the two must agree.
    const int pieces = layout == 1 ? s->tileCount : g->drawEntryCount;
    for (int i = 0; i < pieces; ++i) {
        MD_RECT textureRect, imageRect;
        const TEXTURE_TILE *tile = ClipUploadPiece(g, layout, i, x1, y1, w, h, x, y, 0, &textureRect, &imageRect);
        if (!tile) continue;
        // The surfaces start at the rectangle's corner: the clipped image rectangle moves with it.
        const MD_RECT from = {imageRect.left - x1, imageRect.top - y1, imageRect.right - x1, imageRect.bottom - y1};
        TILE_OBJECTS_D3D9 t = TileObjects_D3D9(*tile);
        for (int f = 0; f < faces; ++f) {
            IDirect3DSurface9 *target = t.Surface(s->format.cubeMap ? f : 0);
            // UpdateSurface copies from system memory to the default pool without scaling, which
            // is why the pixels were converted into system-memory surfaces of the final format.
            const int hr = DeviceUpdateSurface_D3D9(surfaces[f], &from, target, textureRect.left, textureRect.top, async);
            if (hr != MD_D3D_OK) {
                WriteLogUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
                return cleanUp(-1);
            }
        }
        if (layout == 1 && t.Multisample())
            DeviceUpdateSurface_D3D9(surfaces[0], &from, t.Multisample(), textureRect.left, textureRect.top, async);
    }
    return cleanUp(0);
}

} // namespace

int UploadImageToGraph_D3D9(int x1, int y1, int x2, int y2, int x, int y, GRAPH_RECORD *g, const BASEIMAGE *image,
                            const BASEIMAGE *alphaImage, int options, int layout, int async) {
    if (NoDevice_D3D9()) return -1;
    // Draws still in the batch may use the graph's present picture, so they have to go out before
    // it changes.
    FlushVertexBatch_D3D9(async);
    const int width = x2 - x1, height = y2 - y1;
    if (width <= 0 || height <= 0) return 0;
    if (!g || !g->source || !image) return -1;
    GRAPH_SOURCE_IMAGE *s = g->source;
    const uint32_t format = GraphTextureFormat_D3D9(s);
    const COLOR_FORMAT *colorFormat = GetFormatColorData_D3D9(TableFormat(s));
    if (format == 0) return -1;
    // A render-target texture in the default pool cannot be locked, so these graphs take the path
    // through system-memory surfaces and never reach the code below.
    if (s->format.renderTarget == 1)
        return UploadToRenderTarget(x1, y1, width, height, x, y, g, image, alphaImage, options, layout, async);
    // Handles the part of the upload that falls on one tile: textureRect is in the tile's pixels,
    // imageRect in the image's. Returns 0, or -1 on a failure.
    const auto piece = [&](const TEXTURE_TILE *tile, const MD_RECT &textureRect, const MD_RECT &imageRect) {
        TILE_OBJECTS_D3D9 t = TileObjects_D3D9(*tile);
        if (!t.o || !t.Texture()) return -1;
        TILE_UPLOAD_D3D9 u = {s, imageRect, textureRect, 0, t.Texture(), format, tile->textureWidth,
                              tile->textureHeight, tile->usedWidth, tile->usedHeight, image, alphaImage, colorFormat,
                              options, async};
        // A whole tile of the default pool goes through a work-pool texture; a part of one is sent
        // level by level through work surfaces; a managed texture is locked directly.
        const bool wholeTile = textureRect.left == 0 && textureRect.top == 0 && textureRect.right == tile->textureWidth &&
                               textureRect.bottom == tile->textureHeight;
        const int mips = s->mipCount > 1 ? s->mipCount : 1;
        int poolIndex = -1;
        if (wholeTile && !s->format.managed) {
            poolIndex = AwaitSysMemTexture_D3D9(s->format.cubeMap, tile->textureWidth, tile->textureHeight, mips, format,
                                                async);
            if (poolIndex < 0) return -1;
            // The upload functions now lock the pool texture as if it were the tile's own, and
            // UpdateTexture carries it over afterwards. That call wants equal formats and matching
            // levels, so the pool is asked for the tile's size, mips and format.
            u.texture = static_cast<IDirect3DBaseTexture9 *>(g_D3D9TexturePool.entries[poolIndex].object);
        } else if (!s->format.managed) {
            // Makes LevelLock put a work surface in place of each level and copy just the
            // rectangle, so the rest of the tile keeps its picture.
            u.workSurface = 1;
        }
        int result = s->mipCount < 2 ? UploadImageNoMips_D3D9(&u) : UploadImageWithMips_D3D9(&u);
        if (poolIndex >= 0) {
            // A failed upload is not sent on, but the pool texture goes back either way; one that
            // stayed lent would keep Await waiting for it.
            if (result == 0 && DeviceUpdateTexture_D3D9(u.texture, t.Texture(), async) != MD_D3D_OK) result = -1;
            ReturnSysMemTexture_D3D9(poolIndex, async);
        }
        return result < 0 ? -1 : 0;
    };
    return ForEachUploadPiece(g, layout, x1, y1, width, height, x, y, BlockCompressed(*image), piece);
}

IDirect3DBaseTexture9 *WhiteTexture_D3D9() {
    const int white = GetWhiteGraph8x8();
    // Without a white graph the result is null. The step entry is preferred when set, so a
    // replacement put there also decides what white resolves to.
    if (white <= 0) return nullptr;
    return g_D3D9Steps.textureOfHandle ? g_D3D9Steps.textureOfHandle(white) : TextureOfHandle_D3D9(white);
}

int ReleaseBrightnessVolumeTexture_D3D9() {
    ReleaseObject_D3D9(g_D3D9State.brightnessVolume, 0);
    // BrightnessVolume_D3D9 tells by this pointer whether the texture exists.
    g_D3D9State.brightnessVolume = nullptr;
    return 0;
}

int CreateBrightnessVolumeTexture_D3D9() {
    if (NoDevice_D3D9()) return -1;
    // The old texture goes first, so a repeated call replaces it. The colours are then written
    // into a system-memory twin and carried over by UpdateTexture, because a default-pool volume
    // texture cannot be locked.
    ReleaseBrightnessVolumeTexture_D3D9();
    constexpr uint32_t side = kBrightnessVolumeSide;
    IDirect3DVolumeTexture9 *source = nullptr;
    // Releases both textures, so after a failed build brightnessVolume is null and not half
    // filled.
    auto fail = [&source](const char16_t *text) {
        WriteLogUtf16(text);
        ReleaseObject_D3D9(source, 0);
        ReleaseBrightnessVolumeTexture_D3D9();
        return -1;
    };
    if (DeviceCreateVolumeTexture_D3D9(side, side, side, 1, 0, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_DEFAULT,
                                       &g_D3D9State.brightnessVolume) != 0 ||
        !g_D3D9State.brightnessVolume) {
        // Nulled before fail, which releases through this pointer and must not meet a value left
        // by the failed call.
        g_D3D9State.brightnessVolume = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    if (DeviceCreateVolumeTexture_D3D9(side, side, side, 1, 0, MD_D3DFMT_X8R8G8B8, MD_D3DPOOL_SYSTEMMEM, &source) !=
            0 ||
        !source) {
        source = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
    }
    // The fields run left, top, right, bottom, front, back: the full cube, with right, bottom and
    // back exclusive.
    const MD_D3DBOX whole = {0, 0, side, side, 0, side};
    MD_D3DLOCKED_BOX locked = {};
    // At 4 bytes per pixel a row needs side * 4 bytes and a slice needs side rows. With smaller
    // pitches the fill would write rows or slices over one another.
    if (VolumeTextureLockBoxDirect_D3D9(source, 0, &locked, &whole, 0) != 0 || !locked.pBits ||
        locked.RowPitch < int32_t(side * 4) || locked.SlicePitch < locked.RowPitch * int32_t(side))
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
    FillBrightnessVolume(static_cast<uint8_t *>(locked.pBits), size_t(locked.RowPitch), size_t(locked.SlicePitch));
    // The source has to be unlocked before UpdateTexture can read it.
    VolumeTextureUnlockBoxDirect_D3D9(source, 0);
    DeviceUpdateTextureDirect_D3D9(D3D9Base<IDirect3DBaseTexture9>(source),
                                   D3D9Base<IDirect3DBaseTexture9>(g_D3D9State.brightnessVolume));
    ReleaseObject_D3D9(source, 0);
    return 0;
}

IDirect3DBaseTexture9 *BrightnessVolume_D3D9() {
    return g_D3D9State.brightnessVolume ? D3D9Base<IDirect3DBaseTexture9>(g_D3D9State.brightnessVolume) : nullptr;
}

IDirect3DBaseTexture9 *TextureOfHandle_D3D9(int handle) {
    // Graphs are asked before shadow maps. A handle that names a graph without a texture ends in
    // null here and is not looked up as a shadow map.
    if (GRAPH_RECORD *g = GetGraphRecord(handle, 0)) {
        if (!g->source || !g->source->format.texture || g->drawEntryCount < 1 || !g->drawEntries[0].tile) return nullptr;
        // Takes the tile of the first draw entry, so a graph split over several tiles is
        // represented by that one alone.
        TILE_OBJECTS_D3D9 t = TileObjects_D3D9(*g->drawEntries[0].tile);
        return t.o ? t.Texture() : nullptr;
    }
    if (SHADOW_MAP_RECORD *m = GetShadowMapRecord(handle, 0))
        return D3D9Base<IDirect3DBaseTexture9>(ShadowMapObjects_D3D9(m).Texture());
    return nullptr;
}
