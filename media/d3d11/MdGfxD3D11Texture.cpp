// The texture objects of graphs on the Direct3D 11 back end (MdGfxD3D11Texture.h): their creation
// tile by tile, their release, and the transfer of an image into the tiles of a graph.
#include "MdGfxD3D11Texture.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11State.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxHost.h"
#include "MdLog.h"
#include "MdMemory.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes a format string with three %d places, in the order format, width, height. The format goes
// in as int because %d expects one, and snprintf cuts a text longer than the 256-byte line instead
// of running past it.
void LogSized(const char *format, uint32_t dxgiFormat, int width, int height) {
    char line[256];
    std::snprintf(line, sizeof line, format, int(dxgiFormat), width, height);
    WriteLogUtf8(line);
}

// Gives back -1 so that a caller can log and fail in a single return statement.
int LogFailure(const char *text) {
    WriteLogUtf8(text);
    return -1;
}

// An object that could not be made: its place cleared, the text logged; -1.
template <class T> int ClearFailed(T *&place, const char *text) {
    // The place may hold anything after a failed call. Null marks it as missing, so a repeated
    // creation tries it again and the release does not take it for a live object.
    place = nullptr;
    return LogFailure(text);
}

// The zero fill matters: a null entry means "no view yet" to the loops that fill, clear and
// release the table. The memory goes back through FreeLibMemory after the views in it were
// released.
template <class T> T **NewTable(int count) {
    return static_cast<T **>(AllocLibMemoryZeroed(sizeof(T *) * size_t(count), __FILE__, __LINE__));
}

// Codes 1 to 7 count as block-compressed, everything else as plain pixels. The upload hands the
// answer to ForEachUploadPiece, which cuts the rectangle into pieces.
bool BlockCompressed(const BASEIMAGE *image) {
    return image->colorFormat.formatCode >= 1 && image->colorFormat.formatCode <= 7;
}

// What all tiles of one source image have in common, worked out once by CreateGraphTexture_D3D11.
// samples, faces and mips are at least 1 there, so products such as faces * mips can size a table
// directly; a cube has 6 faces and stays at one sample.
struct Plan {
    uint32_t format;
    uint32_t samples, quality;
    int faces, mips;
    bool cube, target;
};

// A depth buffer of its own: asked for, or the graph and the screen differ in being multisampled.
bool NeedsOwnDepth(const GRAPH_SOURCE_IMAGE *s, uint32_t samples) {
    if (s->depthBuffer) return true;
    // Direct3D 11 wants the depth buffer and the render target bound together to have the same
    // sample count. With a screen of 1 sample a graph of 4 needs its own buffer, and so does a
    // graph of 1 on a screen of 4. A count of 0 or less decides nothing and gives false.
    const int screen = g_GraphicsState.screenSampleCount;
    if (screen <= 0) return false;
    return (screen == 1 && samples > 1) || (screen >= 2 && samples == 1);
}

// The shader-resource views of a tile's texture and, when it has one, of its depth texture (which
// may fail: a depth texture shaders cannot read is no failure). 0, or -1 (logged).
int CreateTileViews(const GRAPH_SOURCE_IMAGE *s, const TEXTURE_TILE &tile, TILE_OBJECTS_D3D11 t, const Plan &p,
                    int async) {
    if (!t.View()) {
        // The words are the most detailed mip and the number of mips, so the view covers the whole
        // chain from level 0. A cube view starts with the same two words, which is why only the
        // dimension differs.
        MD_D3D11_SHADER_RESOURCE_VIEW_DESC v = {
            p.format, p.cube ? MD_D3D11_SRV_DIMENSION_TEXTURECUBE : MD_D3D11_SRV_DIMENSION_TEXTURE2D, {0, uint32_t(p.mips), 0, 0}};
        if (DeviceCreateShaderResourceView_D3D11(ComBase<ID3D11Resource>(t.Texture()), &v, &t.View(), async) !=
                MD_S_OK ||
            !t.View()) {
            t.View() = nullptr;
            LogSized("テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     p.format, tile.textureWidth, tile.textureHeight);
            return -1;
        }
    }
    if (t.DepthTexture() && !t.DepthView()) {
        // A depth code outside 0..2 falls back to entry 0. CreateTileObjects picks the texture's
        // format by the same rule, and the two must agree or the view format would not fit the
        // texture.
        const int index = s->depthBitsCode >= 0 && s->depthBitsCode <= 2 ? s->depthBitsCode : 0;
        // A texture made as D16_UNORM was bound for depth only, so no shader view is tried for it.
        if (g_D3D11DepthFormats.texture[index] != MD_DXGI_FORMAT_D16_UNORM) {
            MD_D3D11_SHADER_RESOURCE_VIEW_DESC v = {g_D3D11DepthFormats.view[index], MD_D3D11_SRV_DIMENSION_TEXTURE2D,
                                                    {0, uint32_t(p.mips), 0, 0}};
            // A depth texture that cannot be read by shaders is no failure.
            if (DeviceCreateShaderResourceView_D3D11(ComBase<ID3D11Resource>(t.DepthTexture()), &v, &t.DepthView(),
                                                     async) != MD_S_OK)
                t.DepthView() = nullptr;
        }
    }
    return 0;
}

// Works as a completion: colour textures and views already present are kept and only gaps are
// filled, so it can run again after a failure. The own depth buffer is the exception. The order is
// fixed: textures, target views, depth, shader views, clears. On -1 whatever was made stays in the
// tile.
int CreateTileObjects(const GRAPH_SOURCE_IMAGE *s, TEXTURE_TILE &tile, const Plan &p, int async) {
    TILE_OBJECTS_D3D11 t = TileObjects(tile);
    // A texture of the graph's creator is shown as it is: it only gets its view.
    if (s->externalTexture) {
        // The return on the next line comes before the target views and the clears, so the
        // creator's pixels are left as they are.
        t.Texture() = static_cast<ID3D11Texture2D *>(s->externalTexture);
        return CreateTileViews(s, tile, t, p, async);
    }
    // One description serves both colour textures: first with the plan's sample count, then with
    // one sample. The fields are filled by position and nearly all share one type, so a swapped
    // pair would compile without a word.
    MD_D3D11_TEXTURE2D_DESC desc = {uint32_t(tile.textureWidth),
                                    uint32_t(tile.textureHeight),
                                    uint32_t(p.mips),
                                    p.cube ? 6u : 1u,
                                    p.format,
                                    {p.samples, p.quality},
                                    MD_D3D11_USAGE_DEFAULT,
                                    MD_D3D11_BIND_SHADER_RESOURCE | (p.target ? MD_D3D11_BIND_RENDER_TARGET : 0u),
                                    0,
                                    p.cube ? MD_D3D11_RESOURCE_MISC_TEXTURECUBE : 0u};
    if (!t.Multisample() && p.samples > 1) {
        if (DeviceCreateTexture2D_D3D11(&desc, nullptr, &t.Multisample(), async) != MD_S_OK || !t.Multisample())
            return ClearFailed(t.Multisample(), "マルチサンプルテクスチャの作成に失敗しました\n");
    }
    // From here desc means a single-sample texture, the one shaders read. The depth description
    // copied from it below has to put the plan's samples back.
    desc.SampleDesc = MD_DXGI_SAMPLE_DESC{1, 0};
    if (!t.Texture()) {
        if (DeviceCreateTexture2D_D3D11(&desc, nullptr, &t.Texture(), async) != MD_S_OK || !t.Texture())
            return ClearFailed(t.Texture(), "テクスチャの作成に失敗しました\n");
    }
    if (p.target) {
        // The table is kept from an earlier call, so views already in it survive.
        if (!t.TargetViews() && !(t.TargetViews() = NewTable<ID3D11RenderTargetView>(p.faces * p.mips)))
            return LogFailure("テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
        // Drawing goes into the multisample texture when there is one. The picture gets into the
        // texture that shaders read only through ResolveGraphTile_D3D11.
        ID3D11Texture2D *viewed = t.Multisample() ? t.Multisample() : t.Texture();
        for (int face = 0; face < p.faces; ++face)
            for (int mip = 0; mip < p.mips; ++mip) {
                // Faces are the outer step: with 3 mip levels, face 2 at level 1 is entry 2 * 3 +
                // 1 = 7. Whoever looks a view up must use the same formula.
                ID3D11RenderTargetView *&view = t.TargetViews()[face * p.mips + mip];
                if (view) continue;
                MD_D3D11_RENDER_TARGET_VIEW_DESC v = {p.format, 0, {0, 0, 0}};
                if (p.cube) {
                    // A cube's faces are slices of one texture array, so each view names its
                    // level, its face as first slice, and a count of one slice. Face 4 at level 1
                    // gives the words 1, 4, 1.
                    v.ViewDimension = MD_D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                    v.Words[0] = uint32_t(mip);
                    v.Words[1] = uint32_t(face);
                    v.Words[2] = 1;
                } else if (p.samples == 1) {
                    v.ViewDimension = MD_D3D11_RTV_DIMENSION_TEXTURE2D;
                    v.Words[0] = uint32_t(mip);
                } else {
                    // A multisample view has no mip word, since such textures have a single level;
                    // the words stay zero.
                    v.ViewDimension = MD_D3D11_RTV_DIMENSION_TEXTURE2DMS;
                }
                if (DeviceCreateRenderTargetView_D3D11(ComBase<ID3D11Resource>(viewed), &v, &view, async) != MD_S_OK ||
                    !view) {
                    view = nullptr;
                    LogSized("テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                             p.format, tile.textureWidth, tile.textureHeight);
                    return -1;
                }
            }

        // The depth buffer is made anew each time.
        if (t.DepthViews()) {
            // The views go before their table is freed, and both before the depth texture they
            // look at. p.mips has to be the count the table was made with.
            for (int mip = 0; mip < p.mips; ++mip) ReleaseDepthStencilView_D3D11(t.DepthViews()[mip], async);
            FreeLibMemory(t.DepthViews());
            t.DepthViews() = nullptr;
        }
        // The depth texture may be bound as a shader input, so its view leaves the pixel-shader
        // slots before it is released.
        ReleaseShaderResourceViewUnbinding_D3D11(t.DepthView());
        t.DepthView() = nullptr;
        ReleaseTexture2DAsync_D3D11(t.DepthTexture(), async);
        t.DepthTexture() = nullptr;
        if (NeedsOwnDepth(s, p.samples)) {
            const int index = s->depthBitsCode >= 0 && s->depthBitsCode <= 2 ? s->depthBitsCode : 0;
            const DEPTH_FORMAT_SET &F = g_D3D11DepthFormats;
            const bool d16 = F.texture[index] == MD_DXGI_FORMAT_D16_UNORM;
            MD_D3D11_TEXTURE2D_DESC d = desc;
            // All six faces of a cube share one depth slice, which suits target views that are one
            // slice each.
            d.ArraySize = 1;
            d.Format = F.texture[index];
            d.SampleDesc = MD_DXGI_SAMPLE_DESC{p.samples, p.quality};
            d.BindFlags = MD_D3D11_BIND_DEPTH_STENCIL | (d16 ? 0u : MD_D3D11_BIND_SHADER_RESOURCE);
            d.MiscFlags = 0;
            // Reading depth in a shader is optional: when the texture cannot be made with the
            // shader-resource flag, it is tried once more for depth writing alone. Only the second
            // failure counts. The shader view tried later then fails too and stays null, which
            // CreateTileViews accepts.
            if (DeviceCreateTexture2D_D3D11(&d, nullptr, &t.DepthTexture(), async) != MD_S_OK || !t.DepthTexture()) {
                d.BindFlags = MD_D3D11_BIND_DEPTH_STENCIL;
                if (DeviceCreateTexture2D_D3D11(&d, nullptr, &t.DepthTexture(), async) != MD_S_OK || !t.DepthTexture())
                    return ClearFailed(t.DepthTexture(), "書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
            }
            if (!(t.DepthViews() = NewTable<ID3D11DepthStencilView>(p.mips)))
                return LogFailure("深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
            for (int mip = 0; mip < p.mips; ++mip) {
                MD_D3D11_DEPTH_STENCIL_VIEW_DESC v = {F.depthView[index], 0, 0, {0, 0, 0}};
                v.ViewDimension = p.samples == 1 ? MD_D3D11_DSV_DIMENSION_TEXTURE2D : MD_D3D11_DSV_DIMENSION_TEXTURE2DMS;
                v.Words[0] = p.samples == 1 ? uint32_t(mip) : 0;
                ID3D11DepthStencilView *&view = t.DepthViews()[mip];
                if (DeviceCreateDepthStencilView_D3D11(ComBase<ID3D11Resource>(t.DepthTexture()), &v, &view, async) !=
                        MD_S_OK ||
                    !view)
                    return ClearFailed(view, "深度バッファ用深度ステンシルビューの作成に失敗しました\n");
            }
        }
    }

    // Has to follow the depth part, because it also makes the view of the depth texture created
    // there.
    if (CreateTileViews(s, tile, t, p, async) < 0) return -1;
    if (p.target) {
        const float clear[4] = {0, 0, 0, 0};
        // New textures start with undefined contents, so every face and level is set to
        // transparent black and depth to 1.0, the far end. This also runs when nothing was
        // missing: creating a complete render target again wipes its picture.
        for (int i = 0; i < p.faces * p.mips; ++i)
            if (t.TargetViews()[i]) ContextClearRenderTargetView_D3D11(t.TargetViews()[i], clear, async);
        for (int mip = 0; t.DepthViews() && mip < p.mips; ++mip)
            if (t.DepthViews()[mip])
                ContextClearDepthStencilView_D3D11(t.DepthViews()[mip], MD_D3D11_CLEAR_DEPTH, 1.0f, 0, async);
    }
    return 0;
}

} // namespace

int CreateGraphTexture_D3D11(GRAPH_SOURCE_IMAGE *s, int async) {
    // The device is asked for first, so without one even an image that has no textures gives -1.
    if (NoDevice_D3D11()) return -1;
    if (!s || !s->format.texture) return 0;
    const int index = s->colorFormatIndex;
    // An index outside the table becomes 0, DXGI_FORMAT_UNKNOWN. That ends in a logged failure
    // unless the creator brought a texture; a view made with the unknown format takes the format
    // of its texture.
    const uint32_t format = index >= 0 && index < D3D11_TEXTURE_FORMAT_NUM ? g_D3D11FormatTable.formats[index] : 0;
    if (format == MD_DXGI_FORMAT_UNKNOWN && !s->externalTexture)
        return LogFailure("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    Plan p = {format, 1, 0, 1, s->mipCount > 1 ? s->mipCount : 1, s->format.cubeMap != 0, s->format.renderTarget != 0};
    p.faces = p.cube ? 6 : 1;
    // Cubes, textures of the creator and devices below feature level 10.0 stay at one sample. The
    // check takes pointers to samples and quality and may change both, so the plan is read only
    // after it; a count of 0 is raised to 1 because no texture can have zero samples.
    if (!s->externalTexture && s->format.multisampleCount > 0 && !p.cube &&
        g_D3D11.featureLevel >= MD_D3D_FEATURE_LEVEL_10_0) {
        p.samples = s->format.multisampleCount;
        p.quality = s->format.multisampleQuality;
        DeviceCheckMultisample_D3D11(format, &p.samples, &p.quality, 0, async);
        if (p.samples < 1) p.samples = 1;
    }
    for (int i = 0; i < s->tileCount; ++i) {
        s->format.managed = 0;
        // The first tile that fails ends the loop. The tiles before it stay complete, and
        // ReleaseGraphTexture_D3D11 takes everything away.
        if (CreateTileObjects(s, s->tiles[i], p, async) < 0) return -1;
    }
    return 0;
}

int ReleaseGraphTexture_D3D11(GRAPH_SOURCE_IMAGE *s) {
    if (!s || !s->format.texture) return 0;
    // The same arithmetic as in the creation: it gives the lengths of the view tables, which are
    // stored nowhere. mipCount and cubeMap must therefore not change while the objects live.
    const int mips = s->mipCount > 1 ? s->mipCount : 1, faces = s->format.cubeMap ? 6 : 1;
    for (int i = 0; i < s->tileCount; ++i) {
        TILE_OBJECTS_D3D11 t = TileObjects(s->tiles[i]);
        // A tile without an object record has nothing to release, and the accessors would go
        // through a null pointer.
        if (!t.o) continue;
        if (t.TargetViews()) {
            for (int k = 0; k < faces * mips; ++k) ReleaseRenderTargetView_D3D11(t.TargetViews()[k]);
            FreeLibMemory(t.TargetViews());
            t.TargetViews() = nullptr;
        }
        // Goes before the texture, so that no pixel-shader slot still shows the picture when the
        // texture is given up.
        ReleaseShaderResourceViewUnbinding_D3D11(t.View());
        t.View() = nullptr;
        ReleaseTexture2D_D3D11(t.Multisample());
        t.Multisample() = nullptr;
        // The creator's texture is only forgotten.
        if (!s->externalTexture) ReleaseTexture2D_D3D11(t.Texture());
        t.Texture() = nullptr;
        if (t.DepthViews()) {
            for (int mip = 0; mip < mips; ++mip) ReleaseDepthStencilViewDirect_D3D11(t.DepthViews()[mip]);
            FreeLibMemory(t.DepthViews());
            t.DepthViews() = nullptr;
        }
        ReleaseShaderResourceViewUnbinding_D3D11(t.DepthView());
        t.DepthView() = nullptr;
        ReleaseTexture2D_D3D11(t.DepthTexture());
        t.DepthTexture() = nullptr;
    }
    return 0;
}

// The tile must have a multisample texture; nothing here tests for it. The same subresource number
// is used on both sides, source and destination.
int ResolveGraphTile_D3D11(const TEXTURE_TILE *tile, uint32_t subresource, uint32_t format) {
    TILE_OBJECTS_D3D11 t = TileObjects(*tile);
    ContextResolveSubresource_D3D11(ComBase<ID3D11Resource>(t.Texture()), subresource,
                                    ComBase<ID3D11Resource>(t.Multisample()), subresource, format);
    return 0;
}

int ReleaseShaderResourceViewUnbinding_D3D11(ID3D11ShaderResourceView *view) {
    if (!view) return 0;
    bool found = false;
    for (int i = 0; i < D3D11_PS_VIEW_NUM; ++i) {
        if (g_D3D11State.psViews[i] != view) continue;
        // Draws still waiting were queued with this view bound and must go out while it is. One
        // flush before the first unbinding is enough, even when the view sits in several slots.
        if (!found) FlushPendingDraws();
        found = true;
        ID3D11ShaderResourceView *none = nullptr;
        SetPixelShaderResources_D3D11(i, 1, &none);
    }
    D3D11_DRAW_SETTING_CACHE &C = g_D3D11DrawCache;
    // A view that was bound may also be the texture of the next draw. The cached draw texture is
    // dropped and the change flags are set, so the next draw works out its texture and blend
    // settings again rather than using the dead pointer.
    if (found && !NoDevice_D3D11() && (C.drawTexture || g_D3D11State.forceRefresh)) {
        if (!g_D3D11State.forceRefresh) FlushPendingDraws();
        C.drawTexture = nullptr;
        C.drawTextureView = nullptr;
        C.texturesChanged = 1;
        C.blendSettingsChanged = 1;
        g_D3D11State.changed = 1;
    }
    ReleaseShaderResourceView_D3D11(view);
    return 0;
}

// ---- Transfer into a graph -----------------------------------------------------------------------

int UploadImageToGraph_D3D11(int x1, int y1, int x2, int y2, int x, int y, GRAPH_RECORD *g, const BASEIMAGE *image,
                             const BASEIMAGE *alphaImage, int options, int layout, int async) {
    if (NoDevice_D3D11()) return -1;
    // Draws queued so far were meant to show the old pixels, so they go out before the texture
    // changes.
    FlushPendingDraws();
    // x2 and y2 lie just past the rectangle: x1 = 10 and x2 = 42 give a width of 32. An empty or
    // reversed rectangle ends with 0 before the graph and image are even looked at.
    const int width = x2 - x1, height = y2 - y1;
    if (width <= 0 || height <= 0) return 0;
    if (!g || !g->source || !image) return -1;
    GRAPH_SOURCE_IMAGE *s = g->source;
    if (s->colorFormatIndex < 0 || s->colorFormatIndex >= D3D11_TEXTURE_FORMAT_NUM) return -1;
    // Called for one tile at a time with the matching rectangles in the texture and in the image.
    // It captures by reference, so it must not outlive this call.
    const auto piece = [&](const TEXTURE_TILE *tile, const MD_RECT &textureRect, const MD_RECT &imageRect) {
        TILE_OBJECTS_D3D11 t = TileObjects(*tile);
        const uint32_t format = g_D3D11FormatTable.formats[s->colorFormatIndex];
        TILE_UPLOAD_D3D11 u = {s,
                               imageRect,
                               textureRect,
                               t.Texture(),
                               tile->textureWidth,
                               tile->textureHeight,
                               tile->usedWidth,
                               tile->usedHeight,
                               image,
                               alphaImage,
                               GetDxgiFormatColorData_D3D11(format),
                               options,
                               async};
        // Fails for a tile whose texture was never made, or a format without colour data.
        if (!u.texture || !u.format) return -1;
        // Counts 0 and 1 both mean a single level. Every negative result is turned into -1.
        const int result = s->mipCount < 2 ? UploadImageNoMips_D3D11(&u) : UploadImageWithMips_D3D11(&u);
        return result < 0 ? -1 : 0;
    };
    return ForEachUploadPiece(g, layout, x1, y1, width, height, x, y, BlockCompressed(image), piece);
}
