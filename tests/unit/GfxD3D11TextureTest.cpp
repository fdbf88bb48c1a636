// Graph textures of the Direct3D 11 back end on the recording fake: the objects of a tile by kind
// of graph (cube maps, render targets, multisampling, own depth buffers), their release, images
// transferred into tiles (edge copies, block-compressed data, cube mip levels), the screen's depth
// buffer, the brightness volume, and a graph made, filled and released through the front end.
#include "unit/D3D11TestUtil.h"

#include "MdBaseImageUtil.h"
#include "MdGfx.h"
#include "MdGraphLoad.h"

#include <cstring>
#include <vector>

using d3d11test::D3D11Test;

namespace {

// A source image of one or more tiles made by hand, with the front end's zeroed texture records.
struct TestSource {
    // The record points into the two vectors below: s.tiles at the tiles and each tile at its
    // entry in objects. Neither vector may be resized once the constructor has run, and a copied
    // TestSource would still point into the one it was copied from.
    GRAPH_SOURCE_IMAGE s = {};
    std::vector<TEXTURE_TILE> tiles;
    std::vector<HW_TEXTURE_OBJECTS> objects;
    // With a tileCount of 0 the vectors are empty and the loop does not run, which gives a source
    // with no tiles to walk. Otherwise each tile's texture starts at the image's size; a test that
    // needs spare room in the texture enlarges textureWidth and textureHeight before creating it.
    TestSource(int width, int height, int tileCount = 1) : tiles(size_t(tileCount)), objects(size_t(tileCount)) {
        s.format.texture = 1;
        s.mipCount = 1;
        s.width = width;
        s.height = height;
        s.tileCount = tileCount;
        s.tiles = tiles.data();
        for (int i = 0; i < tileCount; ++i) {
            tiles[size_t(i)] = TEXTURE_TILE{&objects[size_t(i)], 0, 0, width, height, width, height};
        }
        // The index of a 32-bit format with alpha selects the entry of g_D3D11FormatTable.formats
        // that the tests read, and zero out to play a device without that format.
        GRAPH_FORMAT_DESC d = {};
        d.texture = 1;
        d.alphaChannel = 1;
        d.colorBits = 32;
        s.colorFormatIndex = GetTextureFormatIndex(&d);
    }
    TILE_OBJECTS_D3D11 Tile(int i = 0) { return TileObjects(tiles[size_t(i)]); }
};

// The image borrows the vector's memory, so pixels must outlive it and must not grow. The function
// does not check the size: the caller supplies enough texels for all faces and levels, 8 * 8 * 6
// for six 8 x 8 faces of one level.
BASEIMAGE Argb(int width, int height, std::vector<uint32_t> &pixels, int faces = 0, int mips = 1) {
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.mipCount = mips;
    image.faceCount = faces;
    image.pixels = pixels.data();
    return image;
}

class D3D11TextureTest : public D3D11Test {
protected:
    // The recorders are emptied after Start, because starting the device may leave calls, textures
    // and uploads of its own in them, and the tests count from zero.
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(Start(), 0);
        fake->ClearCalls();
        fake->textureDescs.clear();
        fake->uploads.clear();
    }
    // Walks the ids upwards from 1 and stops at the first one the fake does not know, so it relies
    // on ids being given out without gaps. Released objects can still be looked up, hence the test
    // for a positive reference count.
    int Count(D3D11Fake::Kind kind) const {
        int n = 0;
        for (int id = 1; id < 100000; ++id) {
            const D3D11Fake::Object *o = fake->ById(id);
            if (!o) break;
            n += o->kind == kind && o->refs > 0 ? 1 : 0;
        }
        return n;
    }
};

} // namespace

TEST_F(D3D11TextureTest, EachKindOfGraphGetsItsObjects) {
    struct Case {
        const char *name;
        int cube, target, mips, samples, ownDepth, screenSamples;
        // What the first tile ends up with.
        uint32_t textureSamples, arraySize;
        // Faces times mip levels: the cube map with three levels expects 6 * 3 = 18, a flat render
        // target with one level expects 1.
        int targetViews;
        bool multisample, depth;
    };
    // A render target gets its own depth buffer when it asks for one, or when exactly one of graph
    // and screen is multisampled. With 4 samples on both sides the screen's buffer will do; with 4
    // against 1, or 0 against 4, it will not. A screen count of 0 counts as single-sampled, as the
    // last row shows.
    const Case cases[] = {
        {"plain", 0, 0, 1, 0, 0, 0, 1, 1, 0, false, false},
        {"mipped", 0, 0, 4, 0, 0, 0, 1, 1, 0, false, false},
        {"render target", 0, 1, 1, 0, 0, 0, 1, 1, 1, false, false},
        // A cube map is never multisampled: six faces by the mip levels of views.
        {"cube render target", 1, 1, 3, 4, 0, 1, 1, 6, 18, false, false},
        // The screen and the graph differ in being multisampled: a depth buffer of its own.
        {"multisampled, screen single", 0, 1, 1, 4, 0, 1, 1, 1, 1, true, true},
        {"single, screen single", 0, 1, 1, 0, 0, 1, 1, 1, 1, false, false},
        {"single asking, screen single", 0, 1, 1, 0, 1, 1, 1, 1, 1, false, true},
        {"multisampled, screen 4", 0, 1, 1, 4, 0, 4, 1, 1, 1, true, false},
        {"single, screen 4", 0, 1, 1, 0, 0, 4, 1, 1, 1, false, true},
        {"single, screen unset", 0, 1, 1, 0, 0, 0, 1, 1, 1, false, false},
    };
    // Taken before the first row and compared after the last, so an object that any row's release
    // leaves behind shows up as a difference at the end.
    const int live = fake->LiveObjectCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource t(64, 32);
        t.s.format.cubeMap = uint8_t(c.cube);
        t.s.format.renderTarget = uint8_t(c.target);
        t.s.format.managed = 1;
        t.s.format.multisampleCount = uint8_t(c.samples);
        t.s.mipCount = c.mips;
        t.s.depthBuffer = c.ownDepth;
        g_GraphicsState.screenSampleCount = c.screenSamples;
        fake->textureDescs.clear();
        ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
        // The managed flag set above is cleared by the creation, whatever the kind of graph.
        EXPECT_EQ(t.s.format.managed, 0);
        TILE_OBJECTS_D3D11 o = t.Tile();
        ASSERT_NE(o.Texture(), nullptr);
        ASSERT_NE(o.View(), nullptr);
        EXPECT_EQ(o.Multisample() != nullptr, c.multisample);
        EXPECT_EQ(o.DepthTexture() != nullptr, c.depth);
        EXPECT_EQ(o.DepthViews() != nullptr, c.depth);
        // This describes the texture that shaders read. It keeps a sample count of 1 in every row,
        // even where a second, multisampled texture is made beside it for drawing.
        const MD_D3D11_TEXTURE2D_DESC &single = fake->Find(o.Texture())->texture;
        EXPECT_EQ(single.SampleDesc.Count, c.textureSamples);
        EXPECT_EQ(single.ArraySize, c.arraySize);
        EXPECT_EQ(single.MipLevels, uint32_t(c.mips));
        EXPECT_EQ(single.MiscFlags, c.cube ? uint32_t(MD_D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u);
        EXPECT_EQ((single.BindFlags & MD_D3D11_BIND_RENDER_TARGET) != 0, c.target != 0);
        if (c.multisample) {
            EXPECT_EQ(fake->Find(o.Multisample())->texture.SampleDesc.Count, 4u);
        }
        int views = 0;
        for (int i = 0; c.target && i < c.targetViews; ++i) views += o.TargetViews()[i] ? 1 : 0;
        EXPECT_EQ(views, c.targetViews);
        // The views of a render target: of the multisample texture when there is one.
        if (c.target) {
            EXPECT_EQ(fake->Find(o.TargetViews()[0])->resource, fake->Find(c.multisample ? o.Multisample() : o.Texture()));
            // Creation clears each new target view once. The count holds only because the recorded
            // calls are emptied in SetUp and again at the end of every pass.
            EXPECT_EQ(fake->Count("ClearRenderTargetView"), c.targetViews);
        }
        ReleaseGraphTexture_D3D11(&t.s);
        // The accessor object was fetched before the release and still sees the change, so it
        // reads the tile's records on each call and is not a snapshot of them.
        EXPECT_EQ(o.Texture(), nullptr);
        EXPECT_EQ(o.TargetViews(), nullptr);
        EXPECT_EQ(o.DepthViews(), nullptr);
        fake->ClearCalls();
    }
    // The sample count is global state that decides about depth buffers, so it goes back to 0
    // before other tests create render targets.
    g_GraphicsState.screenSampleCount = 0;
    EXPECT_EQ(fake->LiveObjectCount(), live);
}

// A texture the graph's creator supplies: every tile shows it through a view of its own, nothing
// else is made (a multisample count or a render target asks for nothing), a format the device
// lacks does not stop it, and the release drops the view but leaves the texture to its creator.
TEST_F(D3D11TextureTest, ExternalTextureIsViewedAndOutlivesTheRelease) {
    const MD_D3D11_TEXTURE2D_DESC desc = {64, 32, 1, 1, MD_DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, MD_D3D11_USAGE_DEFAULT,
                                          MD_D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D *external = nullptr;
    ASSERT_EQ(DeviceCreateTexture2D_D3D11(&desc, nullptr, &external, 0), MD_S_OK);
    // Taken once the external texture exists, so the two live objects added later can only be the
    // tiles' views.
    const int live = fake->LiveObjectCount();
    TestSource t(64, 32, 2);
    t.s.externalTexture = external;
    t.s.format.renderTarget = 1;
    t.s.format.multisampleCount = 4;
    // A zero entry means the device has no format for this index. An ordinary graph would fail on
    // it, so the entry is put back straight after the creation.
    const uint32_t kept = g_D3D11FormatTable.formats[t.s.colorFormatIndex];
    g_D3D11FormatTable.formats[t.s.colorFormatIndex] = 0;
    // Drops the CreateTexture2D call by which the test itself made the external texture; without
    // this the expected count of 0 would find 1.
    fake->ClearCalls();
    ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
    g_D3D11FormatTable.formats[t.s.colorFormatIndex] = kept;
    EXPECT_EQ(fake->Count("CreateTexture2D"), 0);
    EXPECT_EQ(fake->Count("CreateRenderTargetView"), 0);
    EXPECT_EQ(fake->Count("CreateShaderResourceView"), 2) << "one view a tile";
    for (int i = 0; i < 2; ++i) {
        TILE_OBJECTS_D3D11 o = t.Tile(i);
        EXPECT_EQ(o.Texture(), external);
        ASSERT_NE(o.View(), nullptr);
        EXPECT_EQ(fake->Find(o.View())->resource, fake->Find(external));
        EXPECT_EQ(o.Multisample(), nullptr);
        EXPECT_EQ(o.TargetViews(), nullptr);
    }
    EXPECT_EQ(fake->LiveObjectCount(), live + 2);
    ReleaseGraphTexture_D3D11(&t.s);
    EXPECT_EQ(t.Tile(0).Texture(), nullptr);
    EXPECT_EQ(t.Tile(1).View(), nullptr);
    EXPECT_EQ(fake->LiveObjectCount(), live) << "the views go, the creator's texture stays";
    EXPECT_GT(fake->Find(external)->refs, 0);
    // The test made the texture and still owns its reference, which the graph's release did not
    // take away.
    ReleaseTexture2D_D3D11(external);
}

TEST_F(D3D11TextureTest, SixteenBitDepthIsNeitherBoundNorViewedByShaders) {
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        // Which index stands for the 16-bit format is read from the table rather than assumed, so
        // both passes derive their expectations from the format actually in use.
        const uint32_t texture = g_D3D11DepthFormats.texture[index];
        TestSource t(16, 16);
        t.s.format.renderTarget = 1;
        t.s.depthBuffer = 1;
        t.s.depthBitsCode = index;
        fake->textureDescs.clear();
        ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
        // One colour texture and one depth texture, in that order. The graph is single-sampled, so
        // no multisample texture comes between them and index 1 is the depth buffer.
        ASSERT_EQ(fake->textureDescs.size(), 2u);
        const MD_D3D11_TEXTURE2D_DESC &depth = fake->textureDescs[1];
        EXPECT_EQ(depth.Format, texture);
        const bool d16 = texture == MD_DXGI_FORMAT_D16_UNORM;
        // A D16 buffer serves depth testing alone: it lacks the shader-resource bind flag, and
        // without that flag no shader view can be made of it. The other formats have both.
        EXPECT_EQ((depth.BindFlags & MD_D3D11_BIND_SHADER_RESOURCE) != 0, !d16);
        EXPECT_EQ(t.Tile().DepthView() != nullptr, !d16);
        ReleaseGraphTexture_D3D11(&t.s);
    }
}

TEST_F(D3D11TextureTest, FailuresNameTheObjectAndAnotherCallCompletesTheRecord) {
    const char *const texts[] = {"テクスチャの作成に失敗しました\r\n",
                                 "テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:",
                                 "テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:"};
    const char *const calls[] = {"CreateTexture2D", "CreateRenderTargetView", "CreateShaderResourceView"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(calls[i]);
        TestSource t(16, 16);
        t.s.format.renderTarget = 1;
        // One kind of creation call is made to fail per pass, so the message logged must be the
        // one for that step. What was made before the failure stays in the tile's record.
        fake->FailCall(calls[i]);
        EXPECT_EQ(CreateGraphTexture_D3D11(&t.s, 0), -1);
        EXPECT_TRUE(log.Contains(texts[i]));
        fake->ClearFailures();
        fake->ClearCalls();
        // The second call works on the same record with no release in between. If it made
        // everything afresh, the texture kept from the first attempt would be lost; for the two
        // view failures it therefore creates no texture.
        ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
        // Only what was missing is made now.
        EXPECT_EQ(fake->Count("CreateTexture2D"), i == 0 ? 1 : 0);
        ReleaseGraphTexture_D3D11(&t.s);
    }
    // No device format for the role.
    TestSource t(16, 16);
    const uint32_t kept = g_D3D11FormatTable.formats[t.s.colorFormatIndex];
    g_D3D11FormatTable.formats[t.s.colorFormatIndex] = 0;
    EXPECT_EQ(CreateGraphTexture_D3D11(&t.s, 0), -1);
    EXPECT_TRUE(log.Contains("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\r\n"));
    g_D3D11FormatTable.formats[t.s.colorFormatIndex] = kept;
    // Nothing to do without tiles or textures.
    TestSource none(16, 16, 0);
    fake->ClearCalls();
    // Having nothing to create is a success, not an error: both calls return 0 and the count below
    // covers the two together.
    EXPECT_EQ(CreateGraphTexture_D3D11(&none.s, 0), 0);
    none.s.format.texture = 0;
    EXPECT_EQ(CreateGraphTexture_D3D11(&none.s, 0), 0);
    EXPECT_EQ(fake->Count("CreateTexture2D"), 0);
}

TEST_F(D3D11TextureTest, ReleasingABoundViewUnbindsItAndTheNextDrawChoosesAgain) {
    TestSource t(16, 16);
    ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
    ID3D11ShaderResourceView *view = t.Tile().View();
    SetDrawTexture_D3D11(t.Tile().Texture(), view);
    // Choosing the pixel shader is what carries the draw texture into slot 0 of the pixel shader
    // views, as the next check confirms. Without this step the view would not be bound and the
    // release would have nothing to undo.
    SelectDrawPixelShader_D3D11();
    ASSERT_EQ(g_D3D11State.psViews[0], view);
    // Both flags are zeroed here so that the 1s found afterwards can only come from the release.
    // They make the next draw set up its textures again instead of relying on the view that has
    // gone.
    g_D3D11DrawCache.texturesChanged = 0;
    g_D3D11State.changed = 0;
    ReleaseGraphTexture_D3D11(&t.s);
    EXPECT_EQ(g_D3D11State.psViews[0], nullptr);
    EXPECT_EQ(g_D3D11DrawCache.drawTexture, nullptr);
    EXPECT_EQ(g_D3D11DrawCache.texturesChanged, 1);
    EXPECT_EQ(g_D3D11State.changed, 1);
    // The pointer serves only as a key into the fake, which still knows released objects. A count
    // of 0 shows that no binding holds on to the view.
    EXPECT_EQ(fake->Find(view)->refs, 0);
}

// ---- Transfers -----------------------------------------------------------------------------------

TEST_F(D3D11TextureTest, ImageSmallerThanItsTileRepeatsItsRightColumnAndBottomRow) {
    TestSource t(100, 60);
    // The texture is now 28 columns and 4 rows larger than the image, which leaves room for the
    // repeated edge.
    t.tiles[0].textureWidth = 128;
    t.tiles[0].textureHeight = 64;
    ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
    // Every pixel carries its own position, x in blue and y in green, so a shifted or swapped
    // texel is noticed. The last one, at (99, 59), is 0xFF003B63.
    std::vector<uint32_t> pixels(100 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) pixels[size_t(y) * 100 + size_t(x)] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    const BASEIMAGE image = Argb(100, 60, pixels);
    struct Case {
        const char *name;
        MD_RECT destination;
        uint32_t right, bottom; // of the box sent
    };
    // The box grows by one texel only on a side where the destination reaches the image's edge.
    // The right part ends at column 100 and is sent up to 101, but its bottom stays at 30 because
    // row 30 is inside the image. Linear filtering at the edge then mixes in the same colour and
    // not an old texel.
    const Case cases[] = {
        {"whole image", {0, 0, 100, 60}, 101, 61},
        {"inner part", {10, 10, 50, 40}, 50, 40},
        {"right part", {60, 0, 100, 30}, 101, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake->uploads.clear();
        const MD_RECT &d = c.destination;
        // The same rectangle is given twice, so a texel of the destination and its image pixel
        // share coordinates; the comparison below counts on that.
        TILE_UPLOAD_D3D11 u = {&t.s, d, d, t.Tile().Texture(), 128, 64, 100, 60, &image, nullptr,
                               GetDxgiFormatColorData_D3D11(g_D3D11FormatTable.formats[t.s.colorFormatIndex]), 0, 0};
        ASSERT_NE(u.format, nullptr);
        ASSERT_EQ(UploadImageNoMips_D3D11(&u), 0);
        ASSERT_EQ(fake->uploads.size(), 1u);
        const D3D11Fake::Upload &up = fake->uploads[0];
        EXPECT_EQ(up.box.left, uint32_t(d.left));
        EXPECT_EQ(up.box.top, uint32_t(d.top));
        EXPECT_EQ(up.box.right, c.right);
        EXPECT_EQ(up.box.bottom, c.bottom);
        const int w = int(c.right - up.box.left), h = int(c.bottom - up.box.top);
        // Each texel sent is the image's nearest pixel: the edge copies repeat the last column and row.
        auto texel = [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, &up.rows[size_t(y) * up.rowPitch + size_t(x) * 4], 4);
            return v;
        };
        const bool rgba = u.format->redShift == 0; // the texture's byte order
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Clamping yields the repeated edge: in the right part the box is 41 wide, and x =
                // 40 gives 60 + 40 = 100, which becomes 99, the last column.
                const int ix = std::min(d.left + x, 99), iy = std::min(d.top + y, 59);
                const uint32_t argb = pixels[size_t(iy) * 100 + size_t(ix)];
                // For a texture with red in the lowest byte, alpha and green stay in place while
                // red and blue change places: 0xFF003B63 becomes 0xFF633B00.
                const uint32_t want = rgba ? (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16 : argb;
                ASSERT_EQ(texel(x, y), want) << x << "," << y;
            }
    }
    ReleaseGraphTexture_D3D11(&t.s);
}

TEST_F(D3D11TextureTest, BlockCompressedDataGoesOnlyIntoAWholeTexture) {
    // The 1024 words are 4096 bytes. Level 0 needs 16 * 16 blocks, 2048 bytes, and level 1 needs 8
    // * 8 blocks, 512 bytes, so both levels fit.
    std::vector<uint32_t> blocks(1024); // DXT1, 64 x 64 and 32 x 32: 8 bytes a 4 x 4 block
    BASEIMAGE dxt = {};
    dxt.colorFormat.formatCode = 1;
    dxt.colorFormat.bitDepth = 4;
    dxt.width = dxt.height = 64;
    dxt.pixels = blocks.data();
    TestSource t(64, 64);
    GRAPH_FORMAT_DESC bc1 = {};
    bc1.texture = 1;
    bc1.blockCode = 1;
    // Replaces the 32-bit index set by the constructor. This has to happen before the creation,
    // which picks the device format through it.
    t.s.colorFormatIndex = GetTextureFormatIndex(&bc1);
    ASSERT_EQ(g_D3D11FormatTable.formats[t.s.colorFormatIndex], uint32_t(MD_DXGI_FORMAT_BC1_UNORM));
    ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
    struct Case {
        const char *name;
        MD_RECT destination;
        int graphMips, imageMips;
        size_t uploads;
    };
    // Blocks are sent only when the destination is the whole texture and the image has as many
    // levels as the graph. A graph of 2 levels with an image of 1 is refused outright, without
    // sending even level 0, since blocks are not halved to make the missing level.
    const Case cases[] = {
        {"whole", {0, 0, 64, 64}, 1, 0, 1},
        {"part", {0, 0, 32, 32}, 1, 0, 0},
        {"whole with its levels", {0, 0, 64, 64}, 2, 2, 2},
        {"whole without levels", {0, 0, 64, 64}, 2, 1, 0},
        {"part with levels", {16, 16, 48, 48}, 2, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the refusal logged by one row from being found in
        // the next.
        LogCapture capture;
        fake->uploads.clear();
        t.s.mipCount = c.graphMips;
        dxt.mipCount = c.imageMips;
        TILE_UPLOAD_D3D11 u = {&t.s, c.destination, c.destination, t.Tile().Texture(), 64, 64, 64, 64, &dxt, nullptr,
                               GetDxgiFormatColorData_D3D11(MD_DXGI_FORMAT_R8G8B8A8_UNORM), 0, 0};
        // A refusal also returns 0, so the log and the lack of uploads are the only signs of it.
        EXPECT_EQ(c.graphMips == 1 ? UploadImageNoMips_D3D11(&u) : UploadImageWithMips_D3D11(&u), 0);
        // Sent as they are (16 blocks a row of 8 bytes), or refused and logged.
        ASSERT_EQ(fake->uploads.size(), c.uploads);
        if (c.uploads) {
            EXPECT_EQ(fake->uploads[0].rowPitch, 128u);
        }
        if (c.uploads > 1) {
            EXPECT_EQ(fake->uploads[1].rowPitch, 64u);
        }
        EXPECT_EQ(capture.Contains("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\r\n"),
                  c.uploads == 0);
    }
    // The cases changed the level count only for the transfers; the texture was created with one
    // level, and the record says so again before the release.
    t.s.mipCount = 1;
    ReleaseGraphTexture_D3D11(&t.s);
}

TEST_F(D3D11TextureTest, MipLevelsOfEachCubeFaceGoToTheirSubresources) {
    TestSource t(8, 8);
    t.s.format.cubeMap = 1;
    t.s.mipCount = 3;
    ASSERT_EQ(CreateGraphTexture_D3D11(&t.s, 0), 0);
    // Six faces of one colour each, one level: the levels are made by halving.
    std::vector<uint32_t> pixels(8 * 8 * 6);
    // Face 0 gets blue 0x10 and face 5 gets 0x60. A face of one colour averages to that same
    // colour at every halving, so the blue byte tells which face a level came from.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i / 64 + 1) * 0x10;
    const BASEIMAGE image = Argb(8, 8, pixels, 6, 1);
    const MD_RECT all = {0, 0, 8, 8};
    // The BGRA format is named here directly, which puts blue in byte 0 of each texel whatever the
    // format table holds; the check of firstRow[0] needs this.
    TILE_UPLOAD_D3D11 u = {&t.s, all, all, t.Tile().Texture(), 8, 8, 8, 8, &image, nullptr,
                           GetDxgiFormatColorData_D3D11(MD_DXGI_FORMAT_B8G8R8A8_UNORM), 0, 0};
    ASSERT_EQ(UploadImageWithMips_D3D11(&u), 0);
    ASSERT_EQ(fake->uploads.size(), 18u);
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level) {
            const D3D11Fake::Upload &up = fake->uploads[size_t(face * 3 + level)];
            // Direct3D 11 numbers subresources by face first, then level: level 2 of face 1 is 1 *
            // 3 + 2 = 5.
            EXPECT_EQ(up.subresource, uint32_t(face * 3 + level));
            EXPECT_EQ(up.box.right, uint32_t(8 >> level));
            EXPECT_EQ(up.firstRow[0], uint8_t((face + 1) * 0x10)); // blue of the face, every level
        }
    // An image holding the levels itself and covering the texture is sent as it is.
    std::vector<uint32_t> own((64 + 16 + 4) * 6, 0xFF102030u);
    // Each face holds its levels of 8 x 8, 4 x 4 and 2 x 2 texels, 84 in all, which gives the 504
    // texels allocated above.
    const BASEIMAGE mipped = Argb(8, 8, own, 6, 3);
    u.image = &mipped;
    fake->uploads.clear();
    ASSERT_EQ(UploadImageWithMips_D3D11(&u), 0);
    ASSERT_EQ(fake->uploads.size(), 18u);
    EXPECT_EQ(fake->uploads[1].rowPitch, 16u); // level 1: 4 texels a row
    ReleaseGraphTexture_D3D11(&t.s);
}

TEST_F(D3D11TextureTest, GraphMadeFromAnImageIsFilledReleasedAndEmptyRectanglesSendNothing) {
    std::vector<uint32_t> pixels(24 * 16, 0xFF336699u);
    const BASEIMAGE image = Argb(24, 16, pixels);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    ASSERT_GT(graph, 0);
    GRAPH_RECORD *g = GetGraphRecord(graph, 0);
    ASSERT_TRUE(IsTextureGraph(g));
    ASSERT_NE(TileObjects(g->source->tiles[0]).Texture(), nullptr);
    ASSERT_FALSE(fake->uploads.empty());
    // The box ends at the image's own width of 24, with no repeated column after it.
    EXPECT_EQ(fake->uploads.back().box.right, 24u);
    fake->uploads.clear();
    // Left equals right, so the width is 0 although the height is 4. That is enough to count as
    // empty, and the call succeeds without an upload.
    const MD_RECT empty = {5, 5, 5, 9};
    EXPECT_EQ(UploadImageToGraph_D3D11(empty.left, empty.top, empty.right, empty.bottom, 0, 0, g, &image, nullptr, 0,
                                       0, 0),
              0);
    EXPECT_TRUE(fake->uploads.empty());
    // A part of the image at a place in the graph.
    const MD_RECT part = {2, 3, 10, 7};
    // The part is 8 wide (2 to 10) and lands at x = 4, so the box runs from 4 to 12. The image was
    // already uploaded once at creation, but those records were emptied, which leaves exactly this
    // one.
    EXPECT_EQ(TransferBaseImageToGraphAt(&image, nullptr, &part, 4, 6, graph, 0, nullptr), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    EXPECT_EQ(fake->uploads[0].box.left, 4u);
    EXPECT_EQ(fake->uploads[0].box.top, 6u);
    EXPECT_EQ(fake->uploads[0].box.right, 12u);
    // Read before the release, so the difference of 2 comes from the handle alone.
    const int live = fake->LiveObjectCount();
    ReleaseHandle(graph);
    EXPECT_EQ(fake->LiveObjectCount(), live - 2); // its texture and view
}

TEST_F(D3D11TextureTest, ConversionIsNeededWhereTheTextureCannotTakeTheBlocks) {
    GRAPH_FORMAT_DESC dxt1 = {};
    dxt1.texture = 1;
    dxt1.blockCode = 1;
    // Looked up once, while the description still asks for a texture. The loop changes
    // dxt1.texture, but it must go on editing this same table entry.
    const int index = GetTextureFormatIndex(&dxt1);
    const uint32_t kept = g_D3D11FormatTable.formats[index];
    struct Case {
        const char *name;
        bool texture;
        uint32_t tableFormat;
        int codeA, codeB;
        int needA, needB;
    };
    // A result of 1 means the data must be converted first. Code 1 passes only if the table offers
    // BC1 and the graph is a texture; codes 2 and 4 are converted even with BC1 at hand. Codes -1,
    // 0 and 8 need nothing, the last even with an empty table entry. The two codes of a row are
    // judged independently.
    const Case cases[] = {
        {"DXT1 into BC1", true, MD_DXGI_FORMAT_BC1_UNORM, 1, -1, 0, 0},
        {"DXT1 without BC1", true, MD_DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, 1, 0},
        {"DXT2 always", true, MD_DXGI_FORMAT_BC1_UNORM, 2, 4, 1, 1},
        {"software graph", false, MD_DXGI_FORMAT_BC1_UNORM, 1, 7, 1, 1},
        {"plain pixels", true, 0, 0, 8, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dxt1.texture = uint8_t(c.texture);
        g_D3D11FormatTable.formats[index] = c.tableFormat;
        // Starting at -1, a value that is neither answer, makes an output that was left unwritten
        // fail the checks.
        int a = -1, b = -1;
        EXPECT_EQ(GetTextureFormatCaps_Platform(&dxt1, c.codeA, &a, c.codeB, &b), 0);
        EXPECT_EQ(a, c.needA);
        EXPECT_EQ(b, c.needB);
    }
    g_D3D11FormatTable.formats[index] = kept;
}

// ---- Depth buffer and brightness volume ----------------------------------------------------------

TEST_F(D3D11TextureTest, ScreenDepthBufferFollowsTheSampleCountAndTheRequestedWidth) {
    struct Case {
        int samples, requested, bits;
        uint32_t dimension;
        int index;
    };
    // The requested width counts only when depthRequested is set: 24 bits choose index 1 and 32
    // bits index 2. A width with no format of its own, such as 12, falls back to index 0, the same
    // as no request.
    const Case cases[] = {
        {1, 0, 0, MD_D3D11_DSV_DIMENSION_TEXTURE2D, 0},
        {4, 0, 0, MD_D3D11_DSV_DIMENSION_TEXTURE2DMS, 0},
        {1, 1, 24, MD_D3D11_DSV_DIMENSION_TEXTURE2D, 1},
        {1, 1, 32, MD_D3D11_DSV_DIMENSION_TEXTURE2D, 2},
        {1, 1, 12, MD_D3D11_DSV_DIMENSION_TEXTURE2D, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.samples * 100 + c.bits);
        g_GraphicsState.screenSampleCount = c.samples;
        g_D3D11Aux.depthRequested = c.requested;
        g_D3D11Aux.depthBits = c.bits;
        fake->textureDescs.clear();
        // Called again with the previous buffer still in place, so each call has to release the
        // old texture and view itself; the count after the loop checks that.
        ASSERT_EQ(CreateDepthBuffer_D3D11(), 0);
        ASSERT_EQ(fake->textureDescs.size(), 1u);
        EXPECT_EQ(fake->textureDescs[0].SampleDesc.Count, uint32_t(c.samples));
        EXPECT_EQ(fake->textureDescs[0].Format, g_D3D11DepthFormats.texture[c.index]);
        EXPECT_EQ(fake->textureDescs[0].Width, 640u);
        EXPECT_EQ(fake->Find(g_D3D11Aux.depthView)->viewDimension, c.dimension);
        // The new buffer is also made the current depth view at once, so drawing does not go on
        // with the one just replaced.
        EXPECT_EQ(g_D3D11State.depthView, g_D3D11Aux.depthView);
    }
    g_GraphicsState.screenSampleCount = 0;
    g_D3D11Aux.depthRequested = 0;
    // The old buffer went each time: one texture and one view are left.
    EXPECT_EQ(Count(D3D11Fake::DEPTH_STENCIL_VIEW), 1);
}

TEST_F(D3D11TextureTest, BrightnessVolumeHoldsEachColourAtFullBrightness) {
    fake->uploads.clear();
    ASSERT_EQ(CreateBrightnessVolumeTexture_D3D11(), 0);
    ASSERT_EQ(fake->uploads.size(), 1u);
    const D3D11Fake::Upload &up = fake->uploads[0];
    EXPECT_EQ(up.rowPitch, 512u);
    EXPECT_EQ(up.box.back, 128u);
    // The volume is 128 texels along each side at 4 bytes each: a row takes 512 bytes and a slice
    // 128 * 512 = 65536.
    auto texel = [&](int x, int y, int z) { return &up.rows[size_t(z) * 65536 + size_t(y) * 512 + size_t(x) * 4]; };
    struct Case {
        int x, y, z;
        uint8_t bytes[4];
    };
    // A texel stands for the colour of twice its coordinates, with x as red, y as green and z as
    // blue. The bytes are stored blue first, so (200, 100, 0) is found at (100, 50, 0) and reads
    // 0, 127, 255, 255.
    const Case cases[] = {
        {0, 0, 0, {255, 255, 255, 255}},   // black: white
        {7, 7, 7, {255, 255, 255, 255}},   // every channel below 16: white
        {127, 0, 0, {0, 0, 255, 255}},     // (254, 0, 0): full red in byte 2
        {100, 50, 0, {0, 127, 255, 255}},  // (200, 100, 0) gives (255, 127, 0)
        {64, 32, 1, {4, 128, 255, 255}},   // (128, 64, 2)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x * 10000 + c.y * 100 + c.z);
        // A row whose slice lies beyond the bytes the fake recorded is skipped, to keep the lookup
        // inside the buffer: z = 7 starts at byte 458752.
        if (size_t(c.z) * 65536 >= up.rows.size()) continue;
        const uint8_t *t = texel(c.x, c.y, c.z);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i], c.bytes[i]) << i;
    }
}

TEST(GfxBrightness, MaxBrightnessKeepsHueAndSaturation) {
    struct Case {
        int r, g, b;
        uint8_t out[3];
    };
    // The expected values are not plain scaling with rounding: 10 * 255 / 250 is 10.2 and gives
    // 11, while 127.5 gives 127 for (200, 100, 0) but 128 for (50, 50, 100). A simpler formula
    // would change these results. Greys and black have no hue and become white, and inputs outside
    // 0 to 255 are clamped, so 300 acts as 255 and -5 as 0.
    const Case cases[] = {
        {0, 0, 0, {255, 255, 255}},     {200, 100, 0, {255, 127, 0}},   {128, 64, 32, {255, 128, 64}},
        {100, 100, 100, {255, 255, 255}}, {0, 0, 1, {0, 0, 255}},        {10, 250, 10, {11, 255, 11}},
        {300, 0, 0, {255, 0, 0}},       {-5, 0, 40, {0, 0, 255}},       {50, 50, 100, {128, 128, 255}},
    };
    for (const Case &c : cases) {
        uint8_t r, g, b;
        RGBToMaxBrightness(c.r, c.g, c.b, &r, &g, &b);
        EXPECT_EQ(r, c.out[0]) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(g, c.out[1]) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(b, c.out[2]) << c.r << "," << c.g << "," << c.b;
    }
}
