// Graph handles and records: texture tiling, draw lists, sub-graphs, reference counts and deletion,
// the restore source, texture colour formats and helpers; shader, buffer and shadow-map handles and
// the device-side switches; the fast sine.
#include "unit/GfxTestUtil.h"

#include <cmath>

using namespace gfxtest;

namespace {

// The tests read and write the library's global state directly through this name, so what they
// change stays changed until something sets it back.
GRAPHICS_STATE &G = g_GraphicsState;

class GfxGraph : public GfxTest {};

// The graphics system on a recording Direct3D 11 device with the given texture limits.
class GfxGraphHw : public GfxTest {
protected:
    // The backend and its limits are in place before StartGraphics, so that the system starts with
    // them. The index 2 is the graphics API number checked at the end. A failed ASSERT leaves only
    // this helper, and the calling test runs on.
    void StartHw(int maxTexture, int pow2, int square = 0) {
        G.softwareOnlyRequested = 0;
        FakeBackend<2>::Install();
        Rec(2).caps.maxTextureSize = maxTexture;
        Rec(2).caps.pow2Required = pow2;
        Rec(2).caps.squareOnly = square;
        Rec(2).caps.renderTargetSlots = 1;
        Rec(2).caps.programmableShaders = 1;
        ASSERT_EQ(SetScreenMode(640, 480, 32, 0), 0);
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(GetGraphicsApi(), 2);
    }
    // Begins with the current creation settings and overrides two of them. With maxTexture 0 the
    // device's own limit decides the tiles: a width of 300 on a 256 device is split at 256.
    int Graph(int w, int h, int maxTexture = 0, int renderTarget = 0) {
        GRAPH_CREATE_PARAM p;
        CaptureGraphCreateParam(&p);
        p.maxTextureSize = maxTexture;
        p.renderTarget = renderTarget;
        return CreateBlankGraph(&p, w, h, 0, 0, 0, 0, nullptr);
    }
};

// Returns the sizes in tile order, so that a whole list can be compared at once.
std::vector<int> Tiles(int size, int max, int blockCompressed = 0) {
    int out[MAX_TEXTURE_TILE_SIZES];
    const int n = ListTextureTileSizes(size, out, max, blockCompressed);
    return std::vector<int>(out, out + n);
}

} // namespace

// ---- Tiling ----------------------------------------------------------------------------------------

TEST(GfxTiling, TextureSizesAlongOneAxis) {
    struct Row {
        int pow2, conditional, size, max, blockCompressed;
        std::vector<int> sizes;
    };
    // A remainder is either split into falling powers of two or covered by one larger texture. At
    // a maximum of 64, 120 leaves 56 and gets 32, 16 and 8, while 124 leaves 60 and gets a second
    // 64. For 300 at 256 the remaining 44 becomes 32, 8 and 4.
    const std::vector<Row> rows = {
        {1, 0, 300, 256, 0, {256, 32, 8, 4}},
        {1, 0, 200, 256, 0, {256}},
        {1, 0, 124, 64, 0, {64, 64}},
        {1, 0, 120, 64, 0, {64, 32, 16, 8}},
        {1, 0, 1, 256, 0, {1}},
        {1, 0, 3, 256, 1, {4}},          // block-compressed images never go below 4
        {1, 0, 256, 256, 0, {256}},
        {1, 0, 600, 256, 0, {256, 256, 64, 16, 8}},
        {0, 0, 300, 256, 0, {256, 32, 8, 4}}, // no power-of-two rule, but larger than the maximum
        {0, 0, 300, 4096, 0, {300}},     // the whole image in one texture
        {0, 0, 301, 4096, 1, {304}},     // rounded to 4 for block compression
        {1, 1, 300, 4096, 0, {300}},     // non-power-of-two allowed conditionally
    };
    for (const Row &r : rows) {
        // The rules come from the global device limits and not from arguments, so each row sets
        // them before it asks for the sizes.
        G.caps.pow2Required = r.pow2;
        G.caps.nonPow2Conditional = r.conditional;
        EXPECT_EQ(Tiles(r.size, r.max, r.blockCompressed), r.sizes) << r.size << " max " << r.max;
    }
    // These are plain tests without a fixture, so the limits are put back by hand to keep the last
    // row's out of later tests.
    G.caps = GRAPHICS_DEVICE_CAPS{};
}

TEST_F(GfxGraphHw, A300x200ImageOnAPowerOfTwoDeviceGetsFourTiles) {
    StartHw(256, 1);
    const int g = Graph(300, 200);
    ASSERT_GE(g, 0);
    GRAPH_SOURCE_IMAGE *s = GetGraphRecord(g, 0)->source;
    ASSERT_EQ(s->tileCount, 4);
    // 300 is 256 + 32 + 8 + 4, and each tile starts where the one before it ends: 0, 256, 288,
    // 296.
    const int widths[4] = {256, 32, 8, 4}, xs[4] = {0, 256, 288, 296}, used[4] = {256, 32, 8, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s->tiles[i].textureWidth, widths[i]);
        EXPECT_EQ(s->tiles[i].x, xs[i]);
        EXPECT_EQ(s->tiles[i].usedWidth, used[i]);
        // The height of 200 is covered by one 256 texture, of which only 200 rows are used.
        EXPECT_EQ(s->tiles[i].textureHeight, 256);
        EXPECT_EQ(s->tiles[i].usedHeight, 200);
        // The texture objects lie in the same memory block, directly behind the tile array, one
        // for each tile. Code that resizes or moves the array has to keep these pointers in step.
        EXPECT_EQ(s->tiles[i].textureObjects, reinterpret_cast<HW_TEXTURE_OBJECTS *>(s->tiles + 4) + i);
    }
    // One backend call creates the textures of all four tiles.
    EXPECT_EQ(Rec(2).Count("CreateGraphTexture"), 1);
    EXPECT_EQ(GetGraphRecord(g, 0)->drawEntryCount, 4);
    int tw, th;
    GetGraphTextureSize(g, &tw, &th);
    // The size reported is that of a single texture, not the 300 x 200 of the image.
    EXPECT_EQ(tw, 256);
    EXPECT_EQ(th, 256);
}

TEST_F(GfxGraphHw, ADirect3D11ImageIsOneExactTile) {
    // Without the power-of-two rule, and with a maximum far above the image, nothing has to be
    // rounded or split.
    StartHw(16384, 0);
    const int g = Graph(300, 200);
    GRAPH_SOURCE_IMAGE *s = GetGraphRecord(g, 0)->source;
    ASSERT_EQ(s->tileCount, 1);
    EXPECT_EQ(s->tiles[0].textureWidth, 300);
    EXPECT_EQ(s->tiles[0].textureHeight, 200);
    EXPECT_EQ(s->colorFormatIndex, 11); // 32-bit with the colour key as alpha
}

TEST_F(GfxGraphHw, SquareOnlyDevicesSplitLongTiles) {
    StartHw(256, 1, 1);
    const int g = Graph(300, 32);
    GRAPH_SOURCE_IMAGE *s = GetGraphRecord(g, 0)->source;
    // 256 x 32 becomes eight 32 x 32 squares; 32, 8 and 4 wide tiles 32 high split as well.
    int area = 0;
    for (int i = 0; i < s->tileCount; ++i) {
        EXPECT_EQ(s->tiles[i].textureWidth, s->tiles[i].textureHeight) << i;
        // The used sizes are summed, not the texture sizes, because a texture may be larger than
        // its part of the image. A missing strip would make the sum fall short of 9600.
        area += s->tiles[i].usedWidth * s->tiles[i].usedHeight;
    }
    EXPECT_EQ(area, 300 * 32);
}

TEST_F(GfxGraphHw, RenderTargetsMustFitOneTile) {
    StartHw(256, 1);
    const std::string before = log.Bytes();
    // A width of 300 needs several tiles on this device, so the creation is refused, without a log
    // line and without leaving a handle behind.
    EXPECT_EQ(Graph(300, 200, 0, 1), -1);
    EXPECT_EQ(log.Bytes(), before); // no log line
    EXPECT_EQ(GetGraphHandleCount(), 0);
    // 256 x 200 fits one 256 x 256 texture, although the height is not a power of two.
    EXPECT_GE(Graph(256, 200, 0, 1), 0);
}

TEST_F(GfxGraphHw, SubGraphsGetTheirOverlappingDrawEntries) {
    StartHw(16384, 1);
    // 300 wide with 64-pixel textures: columns of 64, 64, 64, 64, 32, 8, 4.
    EXPECT_EQ(Tiles(300, 64), (std::vector<int>{64, 64, 64, 64, 32, 8, 4}));
    const int g = Graph(300, 40, 64);
    ASSERT_GE(g, 0);
    EXPECT_EQ(GetGraphRecord(g, 0)->drawEntryCount, 7);
    // Columns 70 to 89 lie wholly in the second tile, which covers 64 to 127. One entry is enough,
    // and its source starts at 70 - 64 = 6.
    const int inside = CreateSubGraph(70, 5, 20, 10, g);
    ASSERT_GE(inside, 0);
    GRAPH_RECORD *r = GetGraphRecord(inside, 0);
    ASSERT_EQ(r->drawEntryCount, 1);
    TEXTURE_DRAW_INFO &e = GraphDrawEntries(r)[0];
    EXPECT_EQ(e.srcX, 6);
    EXPECT_EQ(e.srcY, 5);
    EXPECT_EQ(e.width, 20);
    EXPECT_EQ(e.height, 10);
    EXPECT_EQ(e.tile, &GetGraphRecord(g, 0)->source->tiles[1]);
    // The right edge in texture units: start 6 plus width 20, over the tile's 64 pixels.
    EXPECT_FLOAT_EQ(e.vertex[3].u, 26.0f / 64.0f);

    // Columns 10 to 259 touch five tiles. The first gives 64 - 10 = 54 columns. The fifth starts
    // at 256, which is 246 within the sub-graph, and gives the last 4.
    const int five = CreateSubGraph(10, 0, 250, 10, g);
    ASSERT_GE(five, 0);
    r = GetGraphRecord(five, 0);
    ASSERT_EQ(r->drawEntryCount, 5);
    // The draw entries are kept with the record, so its size depends on their number and sizeof
    // alone does not tell it.
    EXPECT_GT(r->header.recordSize, int(sizeof(GRAPH_RECORD)));
    TEXTURE_DRAW_INFO *entries = GraphDrawEntries(r);
    EXPECT_EQ(entries[0].dstX, 0);
    EXPECT_EQ(entries[0].srcX, 10);
    EXPECT_EQ(entries[0].width, 54);
    EXPECT_EQ(entries[4].dstX, 246);
    EXPECT_EQ(entries[4].width, 4);
    // The graph itself and its two sub-graphs each hold one reference.
    EXPECT_EQ(GetGraphRecord(g, 0)->source->refCount, 3);
}

TEST_F(GfxGraphHw, TheLastGraphOfASourceReleasesItsTextures) {
    StartHw(16384, 0);
    const int g = Graph(64, 64);
    const int sub = CreateSubGraph(0, 0, 32, 32, g);
    int deleted = -1;
    // The flag is cleared at once and set to 1 when the graph is deleted. The graph writes through
    // this pointer, so the variable has to live at least as long as the graph.
    EXPECT_EQ(SetGraphDeletedFlagTarget(sub, &deleted), 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(ReleaseHandle(g), 0);
    // The sub-graph still refers to the source, so deleting the graph it came from must leave the
    // textures alone.
    EXPECT_EQ(Rec(2).Count("ReleaseGraphTexture"), 0);
    EXPECT_EQ(ReleaseHandle(sub), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(Rec(2).Count("ReleaseGraphTexture"), 1);
    // A handle already released is reported as an error and not released twice.
    EXPECT_EQ(ReleaseHandle(sub), -1);
}

// ---- Software graphs -------------------------------------------------------------------------------

TEST_F(GfxGraph, SoftwareGraphsViewOneSharedMemImg) {
    Start(640, 480, 16);
    const int g = MakeGraph(40, 30, 0x1234);
    ASSERT_GE(g, 0);
    GRAPH_RECORD *r = GetGraphRecord(g, 0);
    EXPECT_EQ(r->source->colorFormatIndex, GRAPH_MEMIMG_FORMAT_16);
    EXPECT_EQ(r->source->format.softwareSource, 1);
    EXPECT_EQ(r->source->format.renderTarget, 1);
    const int sub = CreateSubGraph(10, 5, 100, 100, g); // clamped to 30 x 25
    ASSERT_GE(sub, 0);
    int w, h;
    GetGraphDimensions(sub, &w, &h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 25);
    GRAPH_RECORD *s = GetGraphRecord(sub, 0);
    // Both records point at the same base image, so no pixels are copied. A write at (10, 5) of
    // the source is seen at (0, 0) of the sub-graph.
    EXPECT_EQ(s->memImg.base, r->memImg.base);
    SetPixelOf(r->source->image, 10, 5, 0xABCD);
    EXPECT_EQ(PixelOf(s->memImg, 0, 0), 0xABCDu);
    // Derivation limits.
    EXPECT_EQ(CreateSubGraph(40, 0, 1, 1, g), -1);
    // A start outside the base, a width of 0 and an unknown base handle are refused, whereas a
    // size that reaches too far was merely clamped above.
    EXPECT_EQ(CreateSubGraph(-1, 0, 1, 1, g), -1);
    EXPECT_EQ(CreateSubGraph(0, 0, 0, 1, g), -1);
    EXPECT_EQ(CreateSubGraph(0, 0, 1, 1, 12345), -1);
    // The refused calls left no handles: only the graph and its first sub-graph exist.
    EXPECT_EQ(GetGraphHandleCount(), 2);
    // A sub-graph of a sub-graph lies inside its base.
    const int subsub = CreateSubGraph(5, 5, 5, 5, sub);
    // Positions are counted from the source image and not from the direct base: 10 + 5 = 15
    // across, 5 + 5 = 10 down.
    EXPECT_EQ(GetGraphRecord(subsub, 0)->useX, 15);
    EXPECT_EQ(GetGraphRecord(subsub, 0)->imageY, 10);
}

TEST_F(GfxGraph, ReleaseAllKeepsSystemAndProtectedGraphs) {
    Start();
    const int plain = MakeGraph(4, 4);
    // The flag is taken over when a graph is created, so it is set for just this one and cleared
    // again.
    G.createSettings.systemFlag = 1;
    const int system = MakeGraph(4, 4);
    G.createSettings.systemFlag = 0;
    EXPECT_EQ(GetGraphCreateOption(), 1);
    // An option of 0 protects the graphs created while it is set. Afterwards it goes back to 1,
    // the value found at the start.
    SetGraphCreateOption(0);
    const int guarded = MakeGraph(4, 4);
    SetGraphCreateOption(1);
    EXPECT_EQ(ReleaseAllGraphs(), 0);
    EXPECT_FALSE(IsValidGraphHandle(plain));
    EXPECT_TRUE(IsValidGraphHandle(system));
    EXPECT_TRUE(IsValidGraphHandle(guarded));
    G.terminating = 1;
    // During termination the protection by the option no longer counts, while a system graph is
    // still kept.
    EXPECT_EQ(IsGraphKeptOnReleaseAll(&GetGraphRecord(guarded, 0)->header), 0);
    EXPECT_EQ(IsGraphKeptOnReleaseAll(&GetGraphRecord(system, 0)->header), 1);
    // Back to the running state, as this flag is global and the fixture has yet to shut down.
    G.terminating = 0;
}

TEST_F(GfxGraph, ResetVolatileGraphsGoAtADeviceReset) {
    Start();
    const int kept = MakeGraph(4, 4);
    const int a = MakeGraph(4, 4), b = MakeGraph(4, 4);
    EXPECT_EQ(SetGraphNotKeptOnReset(a, 1), 0);
    // A flag of 7 has the same effect as 1.
    EXPECT_EQ(SetGraphNotKeptOnReset(b, 7), 0);
    EXPECT_EQ(SetGraphNotKeptOnReset(-1, 1), -1);
    // Only the two marked graphs go. The unmarked one shows that this is not a general release.
    EXPECT_EQ(DeleteResetVolatileGraphs(), 0);
    EXPECT_TRUE(IsValidGraphHandle(kept));
    EXPECT_FALSE(IsValidGraphHandle(a));
    EXPECT_FALSE(IsValidGraphHandle(b));
}

TEST_F(GfxGraph, RestoreSourcesAreSharedAndCounted) {
    Start();
    const int g = MakeGraph(8, 8);
    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(SetGraphRestoreSource(g, u"pic.png", nullptr, nullptr, nullptr, bytes, 5, nullptr, 0, nullptr, nullptr, 1,
                                    2, 3, -1, nullptr),
              0);
    GRAPH_RESTORE_SOURCE *r = GetGraphRecord(g, 0)->restoreSource;
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->fileName, nullptr);
    const std::u16string name(r->fileName);
    // The part in front depends on the current directory, so only the last seven characters are
    // compared.
    EXPECT_EQ(name.substr(name.size() - 7), u"pic.png");
    EXPECT_GT(name.size(), 7u); // made a full path
    EXPECT_EQ(r->memImageSize, 5);
    EXPECT_EQ(static_cast<unsigned char *>(r->memImage)[4], 5);
    EXPECT_EQ(r->reverse, 1);
    const int sub = CreateSubGraph(0, 0, 2, 2, g);
    // The sub-graph takes the same restore source and adds a reference instead of copying it.
    EXPECT_EQ(GetGraphRecord(sub, 0)->restoreSource, r);
    EXPECT_EQ(r->refCount, 2);
    ReleaseHandle(g);
    // Still readable after the first graph is gone, because the sub-graph holds the last
    // reference.
    EXPECT_EQ(r->refCount, 1);
    // Makes sure that the line found next comes from the dump and not from an earlier message.
    EXPECT_TRUE(log.Bytes().find("File:") == std::string::npos);
    DumpGraphHandle(&GetGraphRecord(sub, 0)->header);
    EXPECT_TRUE(log.Contains("Size:2x2 UsePos:0,0 File:"));

    // A base image is copied with its pixels.
    BASEIMAGE image = {};
    InitColorDataFromMasks(&image.colorFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    uint32_t pixels[4] = {1, 2, 3, 4};
    image.width = image.height = 2;
    // Two pixels of 4 bytes each make a row of 8 bytes.
    image.pitch = 8;
    image.pixels = pixels;
    // Replaces the source on the sub-graph, its last holder. The old pointer must not be used
    // after this, so it is fetched again below.
    ASSERT_EQ(SetGraphRestoreSource(sub, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, &image, nullptr, 0, 0,
                                    0, -1, nullptr),
              0);
    r = GetGraphRecord(sub, 0)->restoreSource;
    // Changing the caller's pixels afterwards must not reach the stored image, which still has its
    // 4.
    pixels[3] = 99;
    EXPECT_EQ(static_cast<uint32_t *>(r->colorImage->pixels)[3], 4u);
    DumpGraphHandle(&GetGraphRecord(sub, 0)->header);
    EXPECT_TRUE(log.Contains("File:None"));
}

// ---- Texture colour formats ------------------------------------------------------------------------

TEST(GfxFormats, TextureFormatIndexOfADescriptor) {
    struct Row {
        int bits, alpha, taa, rt, isFloat, channels, cb, block, index;
    };
    // Rows that differ in one field show what it does: four integer channels of 16 bits give 24,
    // and 38 once the render target flag is set.
    const Row rows[] = {
        {16, 0, 0, 1, 0, 0, 0, 0, 35}, // 16-bit render target without alpha
        {32, 0, 1, 0, 0, 0, 0, 0, 11}, // colour key as alpha
        {32, 1, 1, 0, 0, 0, 0, 0, 9},  // alpha wins
        {16, 1, 0, 0, 0, 0, 0, 0, 8},
        {16, 0, 1, 0, 0, 0, 0, 0, 10},
        {16, 0, 0, 0, 0, 0, 0, 0, 6},
        {32, 0, 0, 0, 0, 0, 0, 0, 7},
        {64, 0, 0, 0, 1, 4, 0, 0, 25}, // four float channels, bits 64
        {128, 0, 0, 0, 1, 4, 0, 0, 26},
        {8, 0, 0, 1, 0, 1, 0, 0, 41},  // one-channel render target, 8 bits
        {16, 0, 0, 0, 0, 1, 16, 0, 28},
        {32, 0, 0, 0, 1, 2, 16, 0, 33},
        {32, 0, 0, 0, 0, 0, 0, 5, 16}, // block code 5
        {4, 1, 0, 0, 0, 0, 0, 0, 2},
        {8, 0, 1, 0, 0, 0, 0, 0, 5},
        {32, 1, 0, 1, 0, 0, 0, 0, 37},
        {64, 0, 0, 1, 0, 4, 16, 0, 38},
        {64, 0, 0, 0, 0, 4, 16, 0, 24},
    };
    for (const Row &r : rows) {
        // Cleared first, so that a field that no row sets cannot influence the index.
        GRAPH_FORMAT_DESC d = {};
        d.colorBits = uint8_t(r.bits);
        d.alphaChannel = uint8_t(r.alpha);
        d.transparencyAsAlpha = uint8_t(r.taa);
        d.renderTarget = uint8_t(r.rt);
        d.floatChannels = uint8_t(r.isFloat);
        d.channelCount = uint8_t(r.channels);
        d.bitsPerChannel = uint8_t(r.cb);
        d.blockCode = uint8_t(r.block);
        EXPECT_EQ(GetTextureFormatIndex(&d), r.index) << r.bits << " bits, index " << r.index;
    }
}

TEST(GfxFormats, FormatTableAndHelpers) {
    EXPECT_EQ(GetTextureColorFormat(49), nullptr);
    EXPECT_EQ(GetTextureColorFormat(-1), nullptr);
    // Index 23 is inside the table but holds no format. It comes back as a pointer with a bit
    // depth of 0, so a check for null alone does not prove a format usable.
    const COLOR_FORMAT *empty = GetTextureColorFormat(23);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->bitDepth, 0);
    // Format 6 has 16 bits without alpha, with six of them for green. Format 10 spends its top bit
    // on alpha.
    EXPECT_EQ(GetTextureColorFormat(6)->greenMask, 0x07E0u);
    EXPECT_EQ(GetTextureColorFormat(10)->alphaMask, 0x8000u);
    EXPECT_EQ(GetTextureColorFormat(12)->formatCode, 1);
    EXPECT_EQ(GetTextureColorFormat(12)->bitDepth, 4);
    EXPECT_EQ(GetTextureColorFormat(16)->bitDepth, 8);
    EXPECT_EQ(GetTextureColorFormat(26)->channelCount, 4);
    // The pointers are compared: the lookup by properties must give the table's own entry.
    EXPECT_EQ(GetTextureColorData(1, 0, 1, 0), GetTextureColorFormat(9));
    EXPECT_EQ(GetTextureColorData(0, 0, 0, 1), GetTextureColorFormat(35));
    // These formats have their own numbering. Here green has five bits, unlike the six of texture
    // format 6.
    EXPECT_EQ(GetStandardColorData(1)->greenMask, 0x07C0u);
    EXPECT_EQ(GetStandardColorData(3)->redMask, 0xFFu);
    EXPECT_EQ(GetStandardColorData(5), nullptr);

    struct Mip {
        int w, h, level, ow, oh;
    };
    // Each level halves the size, rounded down and never below 1: 300 at level 5 is 9, and 20
    // would be 0 but becomes 1. Level 100 is more than an int has bits, where a plain shift would
    // be undefined, and must still give 1 x 1.
    const Mip mips[] = {{300, 20, 5, 9, 1}, {1, 1, 3, 1, 1}, {256, 256, 0, 256, 256}, {7, 9, 100, 1, 1}};
    for (const Mip &m : mips) {
        int w = 0, h = 0;
        ComputeMipLevelSize(m.w, m.h, m.level, &w, &h);
        EXPECT_EQ(w, m.ow);
        EXPECT_EQ(h, m.oh);
    }
    // Both outputs may be null.
    ComputeMipLevelSize(8, 8, 1, nullptr, nullptr);

    // The tile covers columns 64 to 127 and rows 32 to 63 of the image, in a 64 x 64 texture of
    // which 32 rows are used.
    TEXTURE_TILE tile = {nullptr, 64, 32, 64, 32, 64, 64};
    MD_RECT tex, img;
    // Touching the tile's right edge only: no overlap.
    EXPECT_EQ(ClipRectToImageTile(&tile, 0, 0, 10, 10, 128, 40, &tex, &img, 0), -1);
    // The rectangle starts at column 50 of the image, 14 before the tile, so its visible part
    // begins at 5 + 14 = 19. Row 40 is 8 rows into the tile, so nothing is cut at the top and 6
    // stays.
    ASSERT_EQ(ClipRectToImageTile(&tile, 5, 6, 100, 100, 50, 40, &tex, &img, 0), 0);
    EXPECT_EQ(tex.left, 0);
    EXPECT_EQ(tex.top, 8);
    EXPECT_EQ(tex.right, 64);
    EXPECT_EQ(tex.bottom, 32);
    EXPECT_EQ(img.left, 19);
    EXPECT_EQ(img.top, 6);
    // With the last argument 1 the corner comes out on multiples of 4: 19 becomes 20 and 6 becomes
    // 8.
    ASSERT_EQ(ClipRectToImageTile(&tile, 5, 6, 100, 100, 50, 40, &tex, &img, 1), 0);
    EXPECT_EQ(img.left, 20);
    EXPECT_EQ(img.top, 8);
    TEXTURE_DRAW_INFO entry = {};
    entry.dstX = 10;
    entry.dstY = 0;
    entry.srcX = 4;
    entry.srcY = 2;
    entry.width = 20;
    entry.height = 20;
    // Here the position is relative to the graph. Column 12 is 2 into the entry, which starts at
    // texture column 4, so 6. Row 3 plus the source row 2 gives 5.
    ASSERT_EQ(ClipRectToTextureTile(&entry, 0, 0, 5, 5, 12, 3, &tex, &img, 0), 0);
    EXPECT_EQ(tex.left, 6);
    EXPECT_EQ(tex.top, 5);
    EXPECT_EQ(img.left, 0);
    EXPECT_EQ(img.right, 5);
    // The entry ends at 10 + 20 = 30, so a rectangle that starts there misses it.
    EXPECT_EQ(ClipRectToTextureTile(&entry, 0, 0, 5, 5, 30, 0, &tex, &img, 0), -1);
}

// ---- Shaders, buffers, shadow maps, switches -------------------------------------------------------

TEST_F(GfxGraphHw, ShaderHandlesAndTheShaderDrawState) {
    StartHw(16384, 0);
    const char code[4] = {1, 2, 3, 4};
    const int vs = CreateShaderHandle(0, code, 4, 0, 0, nullptr);
    const int ps = CreatePixelShaderHandle(code, 4);
    ASSERT_GE(vs, 0);
    ASSERT_GE(ps, 0);
    // A shader of the wrong kind is refused and the selection stays as it was.
    EXPECT_EQ(SelectFilterPixelShader(vs), -1); // a vertex shader as pixel shader
    EXPECT_EQ(g_ShaderDrawState.pixelShader, 0);
    EXPECT_EQ(SelectFilterPixelShader(ps), 0);
    EXPECT_EQ(SelectFilterVertexShader(vs), 0);
    EXPECT_EQ(g_ShaderDrawState.pixelShader, ps);
    const int other = CreatePixelShaderHandle(code, 4);
    ReleaseHandle(other);
    EXPECT_EQ(g_ShaderDrawState.pixelShader, ps); // another shader's deletion leaves it
    // Deleting the selected shader also clears the selection, so that no draw can use a dead
    // handle. The vertex shader is not touched.
    ReleaseHandle(ps);
    EXPECT_EQ(g_ShaderDrawState.pixelShader, 0);
    EXPECT_EQ(g_ShaderDrawState.vertexShader, vs);
    // An invalid handle is the way to deselect: it succeeds and sets the selection to 0.
    EXPECT_EQ(SelectFilterVertexShader(-7), 0);
    EXPECT_EQ(g_ShaderDrawState.vertexShader, 0);
    // The two pixel shaders. The vertex shader is deselected but still exists.
    EXPECT_EQ(Rec(2).Count("ReleaseShader"), 2);

    // Texture slots.
    const int g = Graph(8, 8);
    // Slots run from 0 to 15.
    EXPECT_EQ(SetShaderTextureSlot(16, g), -1);
    EXPECT_EQ(SetShaderTextureSlot(-1, g), -1);
    EXPECT_EQ(SetShaderTextureSlot(3, g), 0);
    EXPECT_EQ(g_ShaderDrawState.textureSlots[3], g);
    // An unknown handle fails and keeps the slot's graph, whereas -1 below empties the slot.
    EXPECT_EQ(SetShaderTextureSlot(3, 12345), -1);
    EXPECT_EQ(g_ShaderDrawState.textureSlots[3], g);
    EXPECT_EQ(SetShaderTextureSlot(3, -1), 0);
    EXPECT_EQ(g_ShaderDrawState.textureSlots[3], 0);
    const int shadow = CreateTypedHandle(HANDLE_TYPE_SHADOWMAP, 0, -1);
    EXPECT_EQ(SetShaderTextureSlot(4, shadow), 0); // a shadow map counts like a graph
    SHADOW_MAP_RECORD *sm = GetShadowMapRecord(shadow, 0);
    EXPECT_FLOAT_EQ(sm->shaderParam0, 0.002f);
    EXPECT_EQ(sm->word0, -1);
    EXPECT_FLOAT_EQ(sm->lightRotation.m[1][2], -1.0f); // the light points straight down
    SetShaderTextureSlot(4, -1);
}

TEST_F(GfxGraph, ShadersNeedADeviceWithProgrammableShaders) {
    Start();
    const char code[4] = {};
    // The software renderer has no programmable shaders, so the creation fails whatever the code
    // holds.
    EXPECT_EQ(CreateShaderHandle(1, code, 4, 0, 0, nullptr), -1);
}

TEST_F(GfxGraph, BufferWritesStayInsideTheBuffer) {
    Start();
    // Created bare, without the usual buffer setup, so the test gives the record its sizes and
    // memory itself: 8 elements of 4 bytes, 32 in all.
    const int h = CreateTypedHandle(HANDLE_TYPE_VERTEXBUFFER, 0, -1);
    ASSERT_GE(h, 0);
    BUFFER_RECORD *b = reinterpret_cast<BUFFER_RECORD *>(GetHandleRecord(h));
    // The backend's data lies in an area within the record itself.
    EXPECT_EQ(b->backendData, static_cast<void *>(b->backendArea));
    b->elementSize = 4;
    b->elementCount = 8;
    b->cpuCopy = AllocLibMemoryZeroed(32, __FILE__, __LINE__);
    const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(SetVertexBufferData(5, data, 3, h), 0); // ends exactly at the last element
    EXPECT_EQ(static_cast<uint32_t *>(b->cpuCopy)[7], 3u);
    // 5 + 4 is one element past the end. The whole write is refused and not cut short.
    EXPECT_EQ(SetVertexBufferData(5, data, 4, h), -1);
    // Just below the start of the earlier write, so it must still be zero.
    EXPECT_EQ(static_cast<uint32_t *>(b->cpuCopy)[4], 0u);
    EXPECT_EQ(SetVertexBufferData(-1, data, 1, h), -1);
    EXPECT_EQ(SetIndexBufferData(0, data, 1, h), -1); // wrong type
    EXPECT_EQ(SetVertexBufferData(0, data, -1, h), -1);
}

TEST_F(GfxGraphHw, FogAndLightingSwitches) {
    StartHw(16384, 0);
    // Starting up may flush as well, so the later counts are measured from here.
    const int flushes = Rec(2).Count("FlushVertexBatch");
    EXPECT_EQ(ApplyFogEnable(0), 0); // the current value: no flush
    EXPECT_EQ(Rec(2).Count("FlushVertexBatch"), flushes);
    EXPECT_EQ(ApplyFogEnable(1), 0);
    // Vertices still queued were meant for the old fog state and have to be drawn before it
    // changes.
    EXPECT_EQ(Rec(2).Count("FlushVertexBatch"), flushes + 1);
    // One call in all, so setting the current value did not reach the device.
    EXPECT_EQ(Rec(2).Count("SetFogEnable"), 1);
    EXPECT_EQ(EnableLighting(0), 0);
    // The state is stored inverted: switching lighting off sets the flag. The alpha file and
    // palette settings below are inverted in the same way.
    EXPECT_EQ(g_ShaderDrawState.lightingOff, 1);
    EnableLighting(1);
    EXPECT_EQ(g_ShaderDrawState.lightingOff, 0);
    SetUseAlphaImageFile(0);
    SetUsePaletteTextures(0);
    SetUseColorKeyOnTransfer(0);
    EXPECT_EQ(G.createSettings.noAlphaImageFile, 1);
    EXPECT_EQ(G.createSettings.noPaletteTextures, 1);
    EXPECT_EQ(GetUseColorKeyOnTransfer(), 0);
    // Put back, as the setting is global.
    SetUseColorKeyOnTransfer(1);
}

TEST(GfxSine, FastSineIndicesAndValues) {
    // The fast functions read this table, so it has to be built first.
    BuildSineTable();
    struct Row {
        float angle;
        int index;
    };
    const float pi = 3.14159265358979f;
    // A full turn is 65536 steps and the index wraps around, so a negative quarter turn is 65536 -
    // 16384 = 49152. For -10 radians it is -104303.8 steps, and two turns more make 26768.2.
    const Row rows[] = {{0.0f, 0}, {pi / 2, 16384}, {-pi / 2, 49152}, {pi, 32768}, {2 * pi, 0}, {-10.0f, 26768}};
    for (const Row &r : rows) EXPECT_EQ(GetSinCosFastIndex(r.angle), r.index) << r.angle;
    // 9 is no possible sine or cosine, so an output left unwritten would show.
    float s = 9, c = 9;
    GetSinCosFast(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    // One table step is about 0.000096 radians, so a looked-up value stays within the tolerance of
    // 0.0001. The angles 9.99 and -9.99 lie just inside the table's range.
    for (float a : {0.3f, -2.5f, 9.99f, -9.99f}) {
        GetSinCosFast(a, &s, &c);
        EXPECT_NEAR(s, std::sin(a), 1e-4f) << a;
        EXPECT_NEAR(c, std::cos(a), 1e-4f) << a;
    }
    // Beyond +-10 radians the exact functions answer.
    GetSinCosFast(10.5f, &s, &c);
    // This comparison allows only a few units in the last place, far tighter than a table lookup
    // could promise.
    EXPECT_FLOAT_EQ(s, std::sin(10.5f));
    GetSinCosFast(-10.5f, &s, &c);
    EXPECT_FLOAT_EQ(c, std::cos(-10.5f));
}
