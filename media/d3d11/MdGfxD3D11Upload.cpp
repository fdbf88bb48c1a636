// Pixels into Direct3D 11 resources outside the drawing path (MdGfxD3D11Texture.h): an image's
// rectangle into one texture tile with and without mip levels, the staging block they share, the
// screen's depth buffer, the brightness volume texture, and the objects of the handles made again
// after a new device.
#include "MdGfxD3D11Texture.h"

#include "MdGfxD3D11.h"
#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Settings.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"

#include "MdBaseImageUtil.h"
#include "MdGfx.h"
#include "MdGfxUpload.h"
#include "MdHandle.h"
#include "MdLog.h"
#include "MdMemory.h"
#include "MdPixelConvert.h"

#include <cstring>

// Both upload routines work on one TILE_UPLOAD_D3D11: they pick one face or six, put pixels of the
// texture's format into CPU memory and pass them to Send, which ends in UpdateSubresource. A
// block-compressed image is not converted here; it is sent as stored or refused with a log line.
// Uploads with a clear async flag share g_D3D11UploadStaging, whose contents last only until the
// next such upload and which is kept until FreeUploadStaging_D3D11. The depth buffer and the
// brightness volume live in g_D3D11Aux; they need a device, and their release routines clear the
// pointers, so a second release does nothing.
D3D11_UPLOAD_STAGING g_D3D11UploadStaging = {};
D3D11_AUX_RESOURCES g_D3D11Aux = {};

namespace {

// Both upload routines log this and still return 0, so a caller cannot tell a refused image from
// one that was sent.
const char *const DXT_REFUSED = "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

// Codes 1 to 7 are the block-compressed formats; a code outside that range is handled as plain
// pixels. ImageNeedsConversion_D3D11 tests the same range, so the two must change together.
bool BlockCompressed(const BASEIMAGE &image) {
    return image.colorFormat.formatCode >= 1 && image.colorFormat.formatCode <= 7;
}

// Rows of 4 × 4 blocks: bits per pixel × 2 bytes a block.
uint32_t BlockPitch(const BASEIMAGE &image, int width) {
    // A partly covered block counts as a whole one. Width 10 gives (10 + 3) / 4 = 3 blocks; at 4
    // bits per pixel a block is 8 bytes and the row 24, at 8 bits per pixel 16 and 48.
    return uint32_t((width + 3) / 4) * image.colorFormat.bitDepth * 2u;
}

// Gives 300 → 512, 256 → 256, and 1 for 1 or less. Doubling stops at 1 << 30, since one step more
// would overflow int.
int RoundUpPow2(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p *= 2;
    return p;
}

bool SameRect(const MD_RECT &a, const MD_RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The faces an upload writes: a cube's six when both texture and image have them, else one.
int FacesOf(const TILE_UPLOAD_D3D11 &u) {
    // A cube texture given an image of fewer faces has only face 0 written.
    return u.source->format.cubeMap && u.image->faceCount == 6 ? 6 : 1;
}

// Serves both as the distance between two faces in the image's data and as the limit that
// SendOwnLevels checks its levels against.
int64_t FaceBytes(const BASEIMAGE &image) { return BaseImageFaceBytes(image); }

// The staging memory of one upload: the shared block, or on a loader thread a block of its own.
class Staging {
public:
    // Bytes() is null when either kind of block could not be had, so callers must test it. The
    // failure text is logged only for a private block, because
    // Graphics_D3D11_Texture_SetupCommonBuffer logs its own.
    Staging(size_t bytes, int async, const char *failure) : own_(async != 0) {
        if (own_) {
            // The shared block has no lock, so a loader thread filling it could overwrite an
            // upload that the main thread is preparing.
            block_ = AllocLibMemory(bytes, __FILE__, __LINE__);
            if (!block_) WriteLogUtf8(failure);
        } else if (Graphics_D3D11_Texture_SetupCommonBuffer(bytes) == 0) {
            // Borrowed, not owned: a later request for a larger block frees this one.
            block_ = g_D3D11UploadStaging.block;
        }
    }
    // Only a private block is freed; the shared one stays allocated for the next upload.
    ~Staging() {
        if (own_ && block_) FreeLibMemory(block_);
    }
    // A copy would free the same private block a second time.
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;
    uint8_t *Bytes() const { return static_cast<uint8_t *>(block_); }

private:
    bool own_;
    void *block_ = nullptr;
};

// The image's source rectangle of one face converted to the texture's format at the start of dst.
// The rectangle must lie inside the image (and the alpha image, else it is left out).
int ConvertFace(const TILE_UPLOAD_D3D11 &u, int face, uint8_t *dst, int dstPitch) {
    // A negative result means failure to both callers. dstPitch may be wider than the converted
    // rectangle, which leaves room for the repeated edge column.
    return ConvertImageFaceRect(*u.image, u.alphaImage, face, u.sourceRect, dst, dstPitch, u.format, 0, 0, u.options,
                                u.source->colorKey);
}

// Right, bottom and back are exclusive, so front 0 and back 1 select the single slice of a 2D
// texture.
MD_D3D11_BOX Box(int left, int top, int right, int bottom) {
    return MD_D3D11_BOX{uint32_t(left), uint32_t(top), 0, uint32_t(right), uint32_t(bottom), 1};
}

int Send(const TILE_UPLOAD_D3D11 &u, uint32_t subresource, const MD_D3D11_BOX &box, const void *data,
         uint32_t pitch) {
    // The depth pitch is 0 because only one slice is sent. UpdateSubresource has no result of its
    // own to report, hence the constant 0.
    ContextUpdateSubresource_D3D11(ComBase<ID3D11Resource>(u.texture), subresource, &box, data, pitch, 0, u.async);
    return 0;
}

// The image's own levels sent as they are: its format must be the texture's (or block-compressed
// data of a format the texture takes, which the caller decided) and its data must hold them all.
bool SendOwnLevels(const TILE_UPLOAD_D3D11 &u, int faces, int mips) {
    const BASEIMAGE &im = *u.image;
    const bool blocks = BlockCompressed(im);
    const COLOR_FORMAT &f = im.colorFormat, &t = *u.format;
    // Size, channels, masks and number type must all agree, because the bytes go to the texture
    // untouched. Any difference makes the caller convert the image instead.
    if (!blocks && (f.bytesPerPixel != t.bytesPerPixel || f.channelCount != t.channelCount || f.redMask != t.redMask ||
                    f.greenMask != t.greenMask || f.blueMask != t.blueMask || f.alphaMask != t.alphaMask ||
                    f.floatFlag != t.floatFlag || f.bitsPerChannel != t.bitsPerChannel))
        return false;
    // The levels as sent, checked against what the image holds for one face.
    int64_t needed = 0;
    // Sizes start from the texture, not the image. Level 0 uses the image's own pitch, which may
    // include padding; later levels are taken as tightly packed. A 64 × 64 texture with 4 bytes
    // per pixel, pitch 256 and 3 levels needs 16384 + 4096 + 1024 = 21504 bytes.
    for (int level = 0, w = u.textureWidth, h = u.textureHeight; level < mips; ++level) {
        needed += blocks ? int64_t(BlockPitch(im, w)) * ((h + 3) / 4)
                         : int64_t(level == 0 ? im.pitch : w * f.bytesPerPixel) * h;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Tested before the first Send, so a false result leaves the texture unwritten and the caller
    // free to take its other path.
    if (!im.pixels || needed > FaceBytes(im)) return false;
    for (int face = 0; face < faces; ++face) {
        const uint8_t *data = static_cast<const uint8_t *>(im.pixels) + face * FaceBytes(im);
        for (int level = 0, w = u.textureWidth, h = u.textureHeight; level < mips; ++level) {
            const uint32_t pitch = blocks ? BlockPitch(im, w) : uint32_t(level == 0 ? im.pitch : w * f.bytesPerPixel);
            const int rows = blocks ? (h + 3) / 4 : h;
            // Direct3D 11 wants boxes on block-compressed textures aligned to whole blocks, so a 2
            // × 1 level is sent as a 4 × 4 box.
            const MD_D3D11_BOX box = blocks ? Box(0, 0, (w + 3) / 4 * 4, (h + 3) / 4 * 4) : Box(0, 0, w, h);
            // Subresources run through all levels of one face before the next face: with 3 levels,
            // level 1 of face 2 is 2 × 3 + 1 = 7.
            Send(u, uint32_t(face * mips + level), box, data, pitch);
            // Must step by exactly the bytes counted in the size check above, or later levels
            // would be read from the wrong place.
            data += size_t(pitch) * size_t(rows);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    return true;
}

} // namespace

// ---- Staging -------------------------------------------------------------------------------------

int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size) {
    D3D11_UPLOAD_STAGING &s = g_D3D11UploadStaging;
    // The block only grows: a smaller request reuses it as it is. When it has to grow, the old
    // contents are not carried over.
    if (s.block && s.size >= size) return 0;
    if (s.block) FreeLibMemory(s.block);
    s.block = nullptr;
    // Cleared before the allocation, so that a failure leaves an empty block of size 0 and the
    // next call tries again.
    s.size = 0;
    s.block = AllocLibMemory(size, __FILE__, __LINE__);
    if (!s.block) {
        WriteLogUtf8("テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
        return -1;
    }
    s.size = size;
    return 0;
}

// Pointers taken from the shared block are dead after this; the next upload with a clear async
// flag allocates it anew.
int FreeUploadStaging_D3D11() {
    D3D11_UPLOAD_STAGING &s = g_D3D11UploadStaging;
    if (s.block) FreeLibMemory(s.block);
    s = D3D11_UPLOAD_STAGING{};
    return 0;
}

// ---- Uploads -------------------------------------------------------------------------------------

int UploadImageNoMips_D3D11(const TILE_UPLOAD_D3D11 *up) {
    const TILE_UPLOAD_D3D11 &u = *up;
    const BASEIMAGE &im = *u.image;
    const MD_RECT &d = u.destRect;
    const int faces = FacesOf(u);
    if (BlockCompressed(im)) {
        for (int face = 0; face < faces; ++face) {
            // Compressed data goes only to the whole texture, and sourceRect is not consulted. The
            // texture must already have the image's block format, since nothing here compares the
            // two.
            if (!SameRect(d, MD_RECT{0, 0, u.textureWidth, u.textureHeight}) || !im.pixels) {
                WriteLogUtf8(DXT_REFUSED);
                continue;
            }
            const uint8_t *data = static_cast<const uint8_t *>(im.pixels) + face * FaceBytes(im);
            Send(u, uint32_t(face), Box(0, 0, u.textureWidth, u.textureHeight), data, BlockPitch(im, u.textureWidth));
        }
        return 0;
    }
    const int w = d.right - d.left, h = d.bottom - d.top;
    // An empty or reversed rectangle counts as done, not as an error.
    if (w <= 0 || h <= 0) return 0;
    // The column right of the image and the row below it repeat its edge, so that filtering at the
    // edge of the used part sees the image, not the texture's unused rest.
    const int right = u.usedWidth < u.textureWidth && d.right == u.usedWidth ? 1 : 0;
    // One extra texel only where the rectangle reaches the edge of the used part and the texture
    // goes on beyond it. With 100 of 128 columns used, d.right = 100 gives 1, d.right = 50 gives
    // 0; with all 128 used there is no room and it is 0.
    const int bottom = u.usedHeight < u.textureHeight && d.bottom == u.usedHeight ? 1 : 0;
    const int bpp = u.format->bytesPerPixel;
    // At least w + right pixels, so the repeated column at index w still lies inside its row. With
    // 100 columns used, w = 40, right = 0 and 4 bytes per pixel the pitch is 400.
    const int pitch = ((u.usedWidth > w ? u.usedWidth : w) + right) * bpp;
    const int rows = (u.usedHeight > h ? u.usedHeight : h) + bottom;
    Staging staging(size_t(pitch) * size_t(rows), u.async,
                    "テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
    uint8_t *buffer = staging.Bytes();
    if (!buffer) return -1;
    for (int face = 0; face < faces; ++face) {
        // Faces before the failing one have already been sent.
        if (ConvertFace(u, face, buffer, pitch) < 0) return -1;
        if (right)
            for (int y = 0; y < h; ++y) {
                uint8_t *row = buffer + size_t(y) * size_t(pitch);
                std::memcpy(row + size_t(w) * bpp, row + size_t(w - 1) * bpp, size_t(bpp));
            }
        // Comes after the right column, so that the copied row brings the corner texel along: for
        // w = 100, h = 60 and right = 1, the 101 pixels of row 59 go to row 60.
        if (bottom)
            std::memcpy(buffer + size_t(h) * size_t(pitch), buffer + size_t(h - 1) * size_t(pitch),
                        size_t(w + right) * bpp);
        // UpdateSubresource has copied the data when it returns, so the next face can reuse the
        // same buffer.
        Send(u, uint32_t(face), Box(d.left, d.top, d.right + right, d.bottom + bottom), buffer, uint32_t(pitch));
    }
    return 0;
}

int UploadImageWithMips_D3D11(const TILE_UPLOAD_D3D11 *up) {
    const TILE_UPLOAD_D3D11 &u = *up;
    const BASEIMAGE &im = *u.image;
    const MD_RECT &d = u.destRect;
    const int faces = FacesOf(u);
    const int mips = u.source->mipCount > 1 ? u.source->mipCount : 1;
    const bool whole = SameRect(d, MD_RECT{0, 0, u.textureWidth, u.textureHeight});
    // The short way: with enough levels of a matching format nothing is converted. A false result
    // falls through to the code below.
    if (whole && im.mipCount >= mips && SendOwnLevels(u, faces, mips)) return 0;
    // Reached by compressed data when the rectangle is not the whole texture, or when the image
    // holds too few levels or bytes.
    if (BlockCompressed(im)) {
        WriteLogUtf8(DXT_REFUSED);
        return 0;
    }
    const int w = d.right - d.left, h = d.bottom - d.top;
    if (w <= 0 || h <= 0) return 0;
    // Level 0 at a power-of-two size, each later level halved from the one before, in two images
    // taken in turn.
    const int w0 = RoundUpPow2(w), h0 = RoundUpPow2(h);
    // All levels keep level 0's pitch; a smaller level just uses the left part of each row.
    const int pitch = w0 * u.format->bytesPerPixel;
    const size_t imageBytes = size_t(pitch) * size_t(h0);
    Staging staging(imageBytes * 2, u.async,
                    "テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    if (!staging.Bytes()) return -1;
    uint8_t *images[2] = {staging.Bytes(), staging.Bytes() + imageBytes};
    for (int face = 0; face < faces; ++face) {
        for (int level = 0; level < mips; ++level) {
            // Even levels use the first image and odd levels the second, so a level is never
            // written over the one it is made from.
            uint8_t *current = images[level & 1];
            if (level == 0) {
                if (ConvertFace(u, face, current, pitch) < 0) return -1;
            } else {
                // Size of the level before, held at 1 or more: with w0 = 8, level 4 reads 8 >> 3 =
                // 1 and level 5 would read 0 without the limit.
                const int sw = w0 >> (level - 1) > 1 ? w0 >> (level - 1) : 1;
                const int sh = h0 >> (level - 1) > 1 ? h0 >> (level - 1) : 1;
                if (DownsampleHalfBlt(u.format, current, pitch, images[(level - 1) & 1], pitch, 0, 0, 0, 0, sw, sh) < 0)
                    return -1;
            }
            // The edges are shifted, not the width: columns 64 to 364 become 16 to 91 at level 2.
            int left = d.left >> level, top = d.top >> level, right = d.right >> level, bottom = d.bottom >> level;
            // On small levels both edges can land on one texel, and an empty box would write
            // nothing. Columns 4 to 6 at level 2 give 1 to 1, widened here to 1 to 2.
            if (right <= left) right = left + 1;
            if (bottom <= top) bottom = top + 1;
            Send(u, uint32_t(face * mips + level), Box(left, top, right, bottom), current, uint32_t(pitch));
        }
    }
    return 0;
}

// Answers for two format codes independently: 1 if the image must be converted before it can go
// into this texture, 0 if it can stay as it is. Either output may be null, and the return value is
// always 0.
int ImageNeedsConversion_D3D11(const GRAPH_FORMAT_DESC *desc, int codeA, int *outA, int codeB, int *outB) {
    auto needs = [desc](int code) {
        if (code < 1 || code > 7) return 0;
        // Codes 2 and 4 have no matching texture format in the table below, so they need
        // conversion whatever the texture is.
        if (!desc || !desc->texture || code == 2 || code == 4) return 1;
        static const uint32_t matching[8] = {0,
                                             MD_DXGI_FORMAT_BC1_UNORM,
                                             0,
                                             MD_DXGI_FORMAT_BC2_UNORM,
                                             0,
                                             MD_DXGI_FORMAT_BC3_UNORM,
                                             MD_DXGI_FORMAT_BC7_UNORM,
                                             MD_DXGI_FORMAT_BC7_UNORM_SRGB};
        const int index = GetTextureFormatIndex(desc);
        // An index outside the table gives 0, which equals none of the entries looked up here, so
        // the answer becomes conversion.
        const uint32_t format = index >= 0 && index < D3D11_TEXTURE_FORMAT_NUM ? g_D3D11FormatTable.formats[index] : 0;
        return format == matching[code] ? 0 : 1;
    };
    if (outA) *outA = needs(codeA);
    if (outB) *outB = needs(codeB);
    return 0;
}

// ---- Depth buffer --------------------------------------------------------------------------------

int ReleaseDepthBuffer_D3D11() {
    // Null pointers pass through the release wrappers, which is why CreateDepthBuffer_D3D11 can
    // call this without checking.
    ReleaseDepthStencilViewDirect_D3D11(g_D3D11Aux.depthView);
    ReleaseTexture2D_D3D11(g_D3D11Aux.depthTexture);
    g_D3D11Aux.depthView = nullptr;
    g_D3D11Aux.depthTexture = nullptr;
    return 0;
}

int CreateDepthBuffer_D3D11() {
    if (NoDevice_D3D11()) return -1;
    ReleaseDepthBuffer_D3D11();
    WriteLogUtf8("深度バッファを作成します.... ");
    GetMainScreenSize(&g_D3D11Aux.depthWidth, &g_D3D11Aux.depthHeight);
    int index = 0;
    // Index 0 is the 16-bit format, also used for depths other than 24 and 32; 1 is 24 bits and 2
    // is 32. Without a request depthBits is set to 16 to agree with index 0.
    if (g_D3D11Aux.depthRequested && g_D3D11Aux.depthBits) index = g_D3D11Aux.depthBits == 24 ? 1 : g_D3D11Aux.depthBits == 32 ? 2 : 0;
    else g_D3D11Aux.depthBits = 16;
    const GRAPHICS_STATE &G = g_GraphicsState;
    // Count and quality must equal the screen's, because Direct3D 11 requires a colour and a depth
    // target bound together to have the same sampling.
    const uint32_t samples = G.screenSampleCount > 1 ? uint32_t(G.screenSampleCount) : 1;
    const uint32_t quality = samples > 1 ? uint32_t(G.screenSampleQuality) : 0;
    const MD_D3D11_TEXTURE2D_DESC desc = {uint32_t(g_D3D11Aux.depthWidth), uint32_t(g_D3D11Aux.depthHeight), 1, 1,
                                          g_D3D11DepthFormats.texture[index], {samples, quality},
                                          MD_D3D11_USAGE_DEFAULT, MD_D3D11_BIND_DEPTH_STENCIL, 0, 0};
    if (DeviceCreateTexture2DDirect_D3D11(&desc, nullptr, &g_D3D11Aux.depthTexture) != MD_S_OK || !g_D3D11Aux.depthTexture) {
        g_D3D11Aux.depthTexture = nullptr;
        WriteLogUtf8("深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    // The view's dimension has to follow the sample count; a multisampled texture needs the 2DMS
    // kind.
    MD_D3D11_DEPTH_STENCIL_VIEW_DESC view = {g_D3D11DepthFormats.depthView[index],
                                             samples > 1 ? MD_D3D11_DSV_DIMENSION_TEXTURE2DMS
                                                         : MD_D3D11_DSV_DIMENSION_TEXTURE2D,
                                             0,
                                             {0, 0, 0}};
    if (DeviceCreateDepthStencilViewDirect_D3D11(ComBase<ID3D11Resource>(g_D3D11Aux.depthTexture), &view, &g_D3D11Aux.depthView) !=
            MD_S_OK ||
        !g_D3D11Aux.depthView) {
        // The texture stays in g_D3D11Aux and goes with the next ReleaseDepthBuffer_D3D11.
        g_D3D11Aux.depthView = nullptr;
        WriteLogUtf8("深度バッファ用 DepthStencilView の作成に失敗しました\n");
        return -1;
    }
    SetDepthStencilView_D3D11(g_D3D11Aux.depthTexture, g_D3D11Aux.depthView);
    // The texture was made without initial data, so depth is set to 1.0, the far end. The stencil
    // part is not cleared, since its flag is not given.
    ContextClearDepthStencilViewDirect_D3D11(g_D3D11Aux.depthView, MD_D3D11_CLEAR_DEPTH, 1.0f, 0);
    WriteLogUtf8("成功\n");
    return 0;
}

// ---- Brightness volume ---------------------------------------------------------------------------

int ReleaseBrightnessVolumeTexture_D3D11() {
    ReleaseShaderResourceView_D3D11(g_D3D11Aux.volumeView);
    ReleaseTexture3DDirect_D3D11(g_D3D11Aux.volume);
    g_D3D11Aux.volumeView = nullptr;
    g_D3D11Aux.volume = nullptr;
    return 0;
}

int CreateBrightnessVolumeTexture_D3D11() {
    if (NoDevice_D3D11()) return -1;
    // Each later failure leaves through here, so a half-made volume or view is not left in
    // g_D3D11Aux.
    auto fail = [](const char *text) {
        WriteLogUtf8(text);
        ReleaseBrightnessVolumeTexture_D3D11();
        return -1;
    };
    const MD_D3D11_TEXTURE3D_DESC desc = {128, 128, 128, 1, MD_DXGI_FORMAT_R8G8B8A8_UNORM, MD_D3D11_USAGE_DEFAULT,
                                          MD_D3D11_BIND_SHADER_RESOURCE, 0, 0};
    if (DeviceCreateTexture3D_D3D11(&desc, nullptr, &g_D3D11Aux.volume, 0) != MD_S_OK || !g_D3D11Aux.volume) {
        g_D3D11Aux.volume = nullptr;
        return fail("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    const MD_D3D11_SHADER_RESOURCE_VIEW_DESC view = {MD_DXGI_FORMAT_R8G8B8A8_UNORM, MD_D3D11_SRV_DIMENSION_TEXTURE3D,
                                                     {0, 1, 0, 0}};
    if (DeviceCreateShaderResourceViewDirect_D3D11(ComBase<ID3D11Resource>(g_D3D11Aux.volume), &view, &g_D3D11Aux.volumeView) !=
            MD_S_OK ||
        !g_D3D11Aux.volumeView) {
        g_D3D11Aux.volumeView = nullptr;
        return fail("RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
    }
    // 128 × 128 × 128 texels of 4 bytes are 8388608 bytes. A row is 128 × 4 = 512 bytes and a
    // slice 512 × 128 = 65536, the two pitches passed below.
    const size_t bytes = size_t(128) * 128 * 128 * 4;
    uint8_t *texels = static_cast<uint8_t *>(AllocLibMemory(bytes, __FILE__, __LINE__));
    if (!texels) return fail("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
    FillBrightnessVolume(texels, 512, 65536);
    const MD_D3D11_BOX box = {0, 0, 0, 128, 128, 128};
    ContextUpdateSubresourceDirect_D3D11(ComBase<ID3D11Resource>(g_D3D11Aux.volume), 0, &box, texels, 512, 65536);
    // The data was copied by the update, so the source can go at once.
    FreeLibMemory(texels);
    return 0;
}

// ---- Handles on a new device ---------------------------------------------------------------------

int RestoreHandleResources_D3D11() {
    ForEachLiveHandle_D3D11(HANDLE_TYPE_GRAPH, [](HANDLE_RECORD *record) {
        // The cast relies on a graph record beginning with its HANDLE_RECORD.
        const GRAPH_RECORD *g = reinterpret_cast<const GRAPH_RECORD *>(record);
        // Graphs without a source, or whose source is not of a texture format, are passed over.
        if (g->source && g->source->format.texture) CreateGraphTexture_Platform(g->source, 0);
    });
    RestoreOtherHandleResources_D3D11();
    return 0;
}
