// Graph textures of the Direct3D 9 back end on the recording fake: the objects of a tile by kind of
// graph, their release, images transferred into tiles (through a work-pool texture, through work
// surfaces, straight into a managed texture, into render targets), and the work pools' lending.
#include "unit/D3D9GraphUtil.h"
#include "unit/D3D9TestUtil.h"

#include "MdGfxD3D9Texture.h"
#include "MdBaseImageUtil.h"

#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

class D3D9TextureTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        // A plain Direct3D 9 object: the managed pool exists.
        fake->create9ExEntry = false;
        ASSERT_EQ(Start(), 0);
        fake->ClearCalls();
    }
    // The texel (x, y) of a fake surface.
    uint32_t Texel(IDirect3DSurface9 *surface, int x, int y) {
        D3D9Fake::Object *o = fake->Find(surface);
        uint32_t v = 0;
        std::memcpy(&v, o->pixels.data() + size_t(y) * size_t(o->pitch) + size_t(x) * 4, 4);
        return v;
    }
    IDirect3DSurface9 *Level0(TestGraph &t) { return t.Tile().Surface(0); }
};

} // namespace

TEST_F(D3D9TextureTest, EachKindOfGraphGetsItsObjects) {
    struct Case {
        const char *name;
        int cube, target, samples, ownDepth, screenSamples, explicitCode, managed, ex;
        int64_t format, pool;
        int surfaces;
        bool multisample, depth;
    } cases[] = {
        {"plain, managed", 0, 0, 0, 0, 0, 0, 1, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_MANAGED, 1, false, false},
        {"managed under Direct3D 9Ex", 0, 0, 0, 0, 0, 0, 1, 1, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, 1, false, false},
        {"explicit code 17", 0, 0, 0, 0, 0, 17, 0, 0, MD_D3DFMT_R16F, MD_D3DPOOL_DEFAULT, 1, false, false},
        {"cube render target asking for samples", 1, 1, 4, 0, 0, 0, 0, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, 6,
         false, false},
        {"multisampled target, screen single", 0, 1, 4, 0, 1, 0, 0, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, 1, true,
         true},
        {"single target with its own depth", 0, 1, 0, 1, 1, 0, 0, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, 1, false,
         true},
        {"single target, screen 4", 0, 1, 0, 0, 4, 0, 0, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, 1, false, true},
        {"multisampled target, screen 4", 0, 1, 4, 0, 4, 0, 0, 0, MD_D3DFMT_A8R8G8B8, MD_D3DPOOL_DEFAULT, 1, true,
         false},
    };
    const int live = fake->LiveObjectCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestGraph t(64, 64, 64, 64);
        t.s.format.cubeMap = uint8_t(c.cube);
        t.s.format.renderTarget = uint8_t(c.target);
        t.s.format.multisampleCount = uint8_t(c.samples);
        t.s.format.formatOverride = uint8_t(c.explicitCode);
        t.s.format.managed = uint8_t(c.managed);
        t.s.depthBuffer = c.ownDepth;
        g_GraphicsState.screenSampleCount = c.screenSamples;
        if (c.ex) g_D3D9.d3dEx = reinterpret_cast<IDirect3D9Ex *>(g_D3D9.d3d);
        fake->ClearCalls();
        ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
        g_D3D9.d3dEx = nullptr;
        EXPECT_EQ(t.s.format.managed, c.managed && !c.ex ? 1 : 0);
        const std::vector<D3D9Fake::Call> made = fake->CallsOf(c.cube ? "CreateCubeTexture" : "CreateTexture");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].args[c.cube ? 3 : 4], c.format);
        EXPECT_EQ(made[0].args[c.cube ? 4 : 5], c.pool);
        for (int face = 0; face < 6; ++face) EXPECT_EQ(t.Tile().Surface(face) != nullptr, face < c.surfaces);
        EXPECT_EQ(t.Tile().Multisample() != nullptr, c.multisample);
        EXPECT_EQ(t.Tile().Depth() != nullptr, c.depth);
        EXPECT_EQ(fake->Count("ColorFill"), c.target ? c.surfaces : 0);
        // Made again: nothing new.
        fake->ClearCalls();
        ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
        EXPECT_EQ(fake->Count("CreateTexture") + fake->Count("CreateCubeTexture"), 0);
        EXPECT_EQ(ReleaseGraphTexture_D3D9(&t.s), 0);
        for (int slot = 0; slot < 9; ++slot) EXPECT_EQ(t.Tile().Slot(slot), nullptr);
        EXPECT_EQ(fake->LiveObjectCount(), live);
    }
    g_GraphicsState.screenSampleCount = 0;
    // A role the device cannot make, and no device.
    TestGraph t(8, 8, 8, 8);
    t.s.colorFormatIndex = 0;
    g_D3D9FormatTable.formats[0] = 0;
    EXPECT_EQ(CreateGraphTexture_D3D9(&t.s, 0), -1);
    EXPECT_TRUE(log.Contains("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
}

TEST_F(D3D9TextureTest, UploadsGoThroughAPoolTextureWorkSurfacesOrTheManagedTexture) {
    std::vector<uint32_t> pixels;
    const BASEIMAGE image = Coded(128, 64, pixels);
    struct Case {
        const char *name;
        int managed;
        MD_RECT rect;
        int poolTextures, workSurfaces, directLocks;
    } cases[] = {
        {"a whole default-pool tile: a pool texture", 0, {0, 0, 128, 64}, 1, 0, 0},
        {"part of a tile: a work surface", 0, {8, 4, 40, 20}, 0, 1, 0},
        {"a managed tile: locked straight", 1, {0, 0, 128, 64}, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestGraph t(128, 64, 128, 64);
        t.s.format.managed = uint8_t(c.managed);
        ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
        fake->ClearCalls();
        const MD_RECT &r = c.rect;
        ASSERT_EQ(UploadImageToGraph_D3D9(r.left, r.top, r.right, r.bottom, r.left, r.top, &t.g, &image, nullptr, 0, 0, 0),
                  0);
        EXPECT_EQ(fake->Count("UpdateTexture"), c.poolTextures);
        EXPECT_EQ(fake->Count("UpdateSurface"), c.workSurfaces);
        EXPECT_EQ(fake->Count("TextureLockRect"), c.directLocks + c.poolTextures);
        if (c.workSurfaces) {
            // The work surface's locked rectangle reaches the level at its own place.
            const std::vector<int64_t> args = fake->CallsOf("UpdateSurface")[0].args;
            EXPECT_EQ(args[2], 8);
            EXPECT_EQ(args[3], 4);
            EXPECT_EQ(std::vector<int64_t>(args.begin() + 4, args.end()), (std::vector<int64_t>{8, 4, 40, 20}));
            EXPECT_EQ(Texel(Level0(t), 8, 4), 0xFF000408u);
            EXPECT_EQ(Texel(Level0(t), 39, 19), 0xFF001327u);
        }
        if (c.directLocks) { EXPECT_EQ(Texel(Level0(t), 100, 50), 0xFF003264u); }
        // Every work object went back to its pool.
        for (const SYSMEM_POOL_D3D9 *pool : {&g_D3D9SurfacePool, &g_D3D9TexturePool})
            for (const SYSMEM_POOL_ENTRY_D3D9 &e : pool->entries) EXPECT_EQ(e.lent, 0);
        ReleaseGraphTexture_D3D9(&t.s);
    }
}

TEST_F(D3D9TextureTest, UsedPartEndsWithCopiesOfItsLastColumnAndRow) {
    std::vector<uint32_t> pixels;
    const BASEIMAGE image = Coded(100, 50, pixels);
    TestGraph t(100, 50, 128, 64);
    t.s.format.managed = 1;
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    ASSERT_EQ(UploadImageToGraph_D3D9(0, 0, 100, 50, 0, 0, &t.g, &image, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(Texel(Level0(t), 99, 10), 0xFF000A63u);
    EXPECT_EQ(Texel(Level0(t), 100, 10), 0xFF000A63u); // column 100 repeats column 99
    EXPECT_EQ(Texel(Level0(t), 20, 50), 0xFF003114u);  // row 50 repeats row 49
    EXPECT_EQ(Texel(Level0(t), 100, 50), 0xFF003163u); // the corner repeats (99, 49)
    EXPECT_EQ(Texel(Level0(t), 101, 10), 0u);
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9TextureTest, MipUploadsCopyRowByRowInsideTheLevelRectangle) {
    std::vector<uint32_t> pixels;
    const BASEIMAGE image = Coded(16, 16, pixels);
    struct Case {
        const char *name;
        int padding;
        MD_RECT rect;
    } cases[] = {
        {"a whole tile", 0, {0, 0, 16, 16}},
        {"a padded pitch", 12, {0, 0, 16, 16}},
        // 5 x 5 rounds up to an 8 x 8 level image: only the 5 x 5 level rectangle is written.
        {"a partial tile", 0, {0, 0, 5, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake->pitchPadding = c.padding;
        TestGraph t(16, 16, 16, 16);
        t.s.format.managed = 1;
        t.s.mipCount = 3;
        ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
        const MD_RECT &r = c.rect;
        ASSERT_EQ(UploadImageToGraph_D3D9(r.left, r.top, r.right, r.bottom, 0, 0, &t.g, &image, nullptr, 0, 0, 0), 0);
        // The fake keeps level 0 only: the last level written (the smallest) lies over its corner,
        // so look at level 0's rows below the smaller levels.
        const int w = r.right - r.left, h = r.bottom - r.top, first = (h >> 1) + 1;
        for (int y = first; y < h; ++y) {
            EXPECT_EQ(Texel(Level0(t), 0, y), 0xFF000000u | uint32_t(y) << 8) << y;
            EXPECT_EQ(Texel(Level0(t), w - 1, y), 0xFF000000u | uint32_t(y) << 8 | uint32_t(w - 1)) << y;
        }
        if (w < 16) {
            EXPECT_EQ(Texel(Level0(t), w, 4), 0u); // nothing past the level rectangle
            EXPECT_EQ(Texel(Level0(t), 0, h), 0u);
        }
        ReleaseGraphTexture_D3D9(&t.s);
        fake->pitchPadding = 0;
    }
}

TEST_F(D3D9TextureTest, RenderTargetUploadPlacesARectangleNotAtTheOrigin) {
    std::vector<uint32_t> pixels;
    const BASEIMAGE image = Coded(16, 16, pixels);
    TestGraph t(16, 16, 16, 16);
    t.s.format.renderTarget = 1;
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    fake->ClearCalls();
    ASSERT_EQ(UploadImageToGraph_D3D9(3, 5, 7, 9, 3, 5, &t.g, &image, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(fake->Count("UpdateSurface"), 1);
    EXPECT_EQ(Texel(Level0(t), 3, 5), 0xFF000503u);
    EXPECT_EQ(Texel(Level0(t), 6, 8), 0xFF000806u);
    EXPECT_EQ(Texel(Level0(t), 7, 8), 0u);
    EXPECT_EQ(Texel(Level0(t), 2, 5), 0u);
    // A failed copy is reported.
    fake->FailCall("UpdateSurface");
    EXPECT_EQ(UploadImageToGraph_D3D9(3, 5, 7, 9, 3, 5, &t.g, &image, nullptr, 0, 0, 0), -1);
    EXPECT_TRUE(log.Contains("描画可能テクスチャへの画像の転送に失敗しました"));
    fake->ClearFailures();
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9TextureTest, BlockDataGoesOnlyIntoItsOwnFormat) {
    GRAPH_FORMAT_DESC d = {};
    d.texture = 1;
    d.colorBits = 32;
    int color = -1, alpha = -1;
    EXPECT_EQ(ImageNeedsConversion_D3D9(&d, 1, &color, -1, &alpha), 0);
    EXPECT_EQ(color, 1); // DXT1 into the X8R8G8B8 role
    EXPECT_EQ(alpha, 0);
    d.texture = 0;
    ImageNeedsConversion_D3D9(&d, 6, &color, 7, &alpha);
    EXPECT_EQ(color, 1);
    EXPECT_EQ(alpha, 1);
    // Sent anyway: logged, nothing sent, 0.
    std::vector<uint8_t> blocks(8 * 4 * 4, 0x5A);
    BASEIMAGE image = {};
    image.colorFormat.formatCode = 1;
    image.colorFormat.bitDepth = 4;
    image.width = image.height = 16;
    image.pixels = blocks.data();
    TestGraph t(16, 16, 16, 16);
    t.s.format.managed = 1;
    ASSERT_EQ(CreateGraphTexture_D3D9(&t.s, 0), 0);
    EXPECT_EQ(UploadImageToGraph_D3D9(0, 0, 16, 16, 0, 0, &t.g, &image, nullptr, 0, 0, 0), 0);
    EXPECT_TRUE(log.Contains("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
    EXPECT_EQ(Texel(Level0(t), 0, 0), 0u);
    ReleaseGraphTexture_D3D9(&t.s);
}

TEST_F(D3D9TextureTest, PoolsLendSixteenOfAKeyAndEvictTheLeastUsedIdleEntry) {
    std::vector<int> lent;
    for (int i = 0; i < 16; ++i) {
        lent.push_back(GetSysMemSurface_D3D9(32, 32, MD_D3DFMT_A8R8G8B8, 0));
        ASSERT_GE(lent.back(), 0);
    }
    // A seventeenth of the same key waits (the get fails as busy); another key is made.
    EXPECT_EQ(GetSysMemSurface_D3D9(32, 32, MD_D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(g_D3D9SurfacePool.busy, 1);
    const int other = GetSysMemSurface_D3D9(16, 16, MD_D3DFMT_A8R8G8B8, 0);
    EXPECT_GE(other, 0);
    EXPECT_EQ(g_D3D9SurfacePool.busy, 0);
    // One given back is lent again, its use count raised.
    ReturnSysMemSurface_D3D9(lent[3], 0);
    EXPECT_EQ(GetSysMemSurface_D3D9(32, 32, MD_D3DFMT_A8R8G8B8, 0), lent[3]);
    EXPECT_EQ(g_D3D9SurfacePool.entries[lent[3]].useCount, 2u);

    // A full pool: all lent, a new key fails; with one idle, the least used idle entry makes room.
    SYSMEM_POOL_D3D9 &pool = g_D3D9TexturePool;
    for (int i = 0; i < D3D9_SYSMEM_POOL_SIZE; ++i) {
        SYSMEM_POOL_ENTRY_D3D9 &e = pool.entries[i];
        e = SYSMEM_POOL_ENTRY_D3D9{};
        e.inUse = 1, e.lent = 1, e.useCount = 5, e.key1 = uint16_t(1 + i), e.key2 = 1, e.format = 21;
    }
    pool.count = D3D9_SYSMEM_POOL_SIZE;
    EXPECT_EQ(GetSysMemTexture_D3D9(0, 64, 64, 1, MD_D3DFMT_A8R8G8B8, 0), -1);
    EXPECT_EQ(pool.busy, 1);
    pool.entries[10].lent = pool.entries[20].lent = 0;
    pool.entries[20].useCount = 2;
    EXPECT_EQ(GetSysMemTexture_D3D9(0, 64, 64, 1, MD_D3DFMT_A8R8G8B8, 0), 20);
    EXPECT_EQ(pool.entries[20].key1, 64);
    EXPECT_EQ(pool.count, D3D9_SYSMEM_POOL_SIZE);
    EXPECT_EQ(fake->CallsOf("CreateTexture").back().args[5], MD_D3DPOOL_SYSTEMMEM);
    pool = SYSMEM_POOL_D3D9{};
    ReleaseSysMemSurfaces_D3D9(0);
}

namespace {

size_t CountOf(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace

// A pool object that cannot be made is logged with its result code and keys each time; the pool's
// first failure also lists the pool (its count and every entry in use), and only that once.
TEST_F(D3D9TextureTest, PoolObjectFailuresAreLoggedAndTheFirstListsThePool) {
    struct Case {
        const char *create;
        int (*get)(int size);
        int (*giveBack)(int index);
        std::string failure, first, count, entryLent, entryIdle;
    };
    const Case cases[] = {
        {"CreateOffscreenPlainSurface",
         [](int size) { return GetSysMemSurface_D3D9(size, size / 2, MD_D3DFMT_A8R8G8B8, 0); },
         [](int index) { return ReturnSysMemSurface_D3D9(index, 0); },
         "メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x80004005 SizeX:64 SizeY:32 Format:21 総メモリ確保数:",
         "メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x80004005 SizeX:64 SizeY:32 Format:21 総メモリ確保数:",
         "非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：2\r\n",
         "No0. UseFlag:1 UseCount:1 SizeX:16 SizeY:8 Format:21\r\n",
         "No1. UseFlag:0 UseCount:1 SizeX:32 SizeY:16 Format:21\r\n"},
        {"CreateTexture",
         [](int size) { return GetSysMemTexture_D3D9(0, size, size / 2, 3, MD_D3DFMT_A8R8G8B8, 0); },
         [](int index) { return ReturnSysMemTexture_D3D9(index, 0); },
         "メモリテクスチャの作成に失敗しました  エラーコード:0x80004005 SizeX:64 SizeY:32 Format:21 総メモリ確保数:", "",
         "非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：2\r\n",
         "No0. UseFlag:1 UseCount:1 CubeMap:0 SizeX:16 SizeY:8 MipMapCount:3 Format:21\r\n",
         "No1. UseFlag:0 UseCount:1 CubeMap:0 SizeX:32 SizeY:16 MipMapCount:3 Format:21\r\n"},
    };
    // The listing is once per process: as if no earlier test had listed a pool.
    g_D3D9SurfacePool.failureDumped = 0;
    g_D3D9TexturePool.failureDumped = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.create);
        LogCapture log;
        ASSERT_EQ(c.get(16), 0);
        ASSERT_EQ(c.get(32), 1);
        c.giveBack(1);
        // Both tries fail (the second after the idle entry was released), and so do both of a later get.
        fake->FailCall(c.create, MD_D3D9_E_FAIL, 1, 4);
        EXPECT_EQ(c.get(64), -1);
        EXPECT_EQ(c.get(64), -1);
        const std::string text = log.Bytes();
        // Four failures, and the pool's listing once, with the pool as the first failure found it.
        EXPECT_EQ(CountOf(text, c.failure), c.first.empty() ? 5u : 4u);
        if (!c.first.empty()) {
            EXPECT_EQ(CountOf(text, c.first), 1u);
        }
        EXPECT_EQ(CountOf(text, c.count), 1u);
        EXPECT_EQ(CountOf(text, c.entryLent), 1u);
        EXPECT_EQ(CountOf(text, c.entryIdle), 1u);
        const std::string totals = "総メモリ確保数:" + std::to_string(GetLibAllocCount()) + " 総確保メモリサイズ:";
        EXPECT_NE(text.find(totals), std::string::npos);
        fake->ClearFailures();
        ReleaseSysMemSurfaces_D3D9(0);
        ReleaseSysMemTextures_D3D9(0);
    }
    // A cube texture's failure is one line, without a listing.
    LogCapture log;
    fake->FailCall("CreateCubeTexture", MD_D3D9_E_FAIL, 1, 2);
    g_D3D9TexturePool.failureDumped = 0;
    EXPECT_EQ(GetSysMemTexture_D3D9(1, 32, 32, 1, MD_D3DFMT_A8R8G8B8, 0), -1);
    const std::string text = log.Bytes();
    EXPECT_EQ(CountOf(text, "メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x80004005 SizeX:32 SizeY:32 "
                            "Format:21 総メモリ確保数:"),
              2u);
    EXPECT_EQ(CountOf(text, "配置テクスチャの数"), 0u);
}
