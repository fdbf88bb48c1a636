// The Direct3D 11 back end on the recording fake: the format table and the colour descriptors, the
// output windows and the sub back buffer, the start, the end and the restart through the front
// end (with its fall-back when the device does not come back), and the flip.
#include "unit/D3D11TestUtil.h"

#include "MdASyncLoad.h"
#include "MdGraphLoad.h"
#include "MdMediaServices.h"
#include "MdWindow.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using d3d11test::D3D11Test;

namespace {

// Pastes the short name onto MD_DXGI_FORMAT_ and casts to uint32_t, so the constants fit the
// braced tables below without a narrowing error and compare against the unsigned table entries
// with matching signedness.
#define FMT(name) uint32_t(MD_DXGI_FORMAT_##name)

// What the stretch-rect passes the fake saw drawn did: read back from their four corners.
struct Stretch {
    // Both texture pointers serve only for identity: the tests compare them with the back end's
    // own back buffer and sub back buffer.
    const void *sourceTexture;
    MD_RECT source;
    const void *targetTexture;
    MD_RECT destination;
    // 1 when the draw was bound to the stretch pass's linear sampler, 0 for whatever other sampler
    // it used.
    int linear;
};
// Turns the recorded draws back into source and destination rectangles in whole pixels. Draws of
// another shape are skipped silently, so a test must also check the number of results before it
// trusts the first one.
std::vector<Stretch> Stretches(const D3D11Fake &fake) {
    std::vector<Stretch> out;
    for (const D3D11Fake::Drawn &d : fake.draws) {
        // A stretch is recognised by its shape alone: four unindexed vertices in a strip, each of
        // six floats, hence the stride of 24 bytes. Another draw with the same layout would be
        // taken for a stretch too.
        if (d.indexed || d.count != 4 || d.topology != MD_D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP || d.stride != 24)
            continue;
        const D3D11Fake::Object *view = fake.ById(d.views[0]), *target = fake.ById(d.target);
        // Four vertices of 24 bytes make the 96 bytes that the copy below reads, so a shorter
        // recording has to be left out first.
        if (!view || !target || d.vertices.size() < 96) continue;
        // Six floats for each corner: corner 0 fills v[0] to v[5] and corner 3 fills v[18] to
        // v[23]. The two opposite corners are enough to give a rectangle, so the middle ones are
        // not looked at.
        float v[24];
        std::memcpy(v, d.vertices.data(), sizeof v);
        MD_D3D11_TEXTURE2D_DESC s = {}, t = {};
        Texture2DGetDesc_D3D11(reinterpret_cast<ID3D11Texture2D *>(view->resource), &s);
        Texture2DGetDesc_D3D11(reinterpret_cast<ID3D11Texture2D *>(target->resource), &t);
        // Scales a fraction of a texture to a pixel edge. Rounding matters because the floats are
        // inexact: 0.7f times 640 is a little under 448 and would be cut to 447. Positions are in
        // clip space, from -1 to 1 with y upwards, so they become fractions first through (x + 1)
        // / 2 and (1 - y) / 2; x = 0 on a 640-pixel target gives 320.
        auto at = [](float f, uint32_t size) { return int32_t(std::lround(double(f) * size)); };
        // Corner 0 is the top-left, corner 3 the bottom-right: (x, y, u, v, u1, v1) each.
        out.push_back(Stretch{view->resource,
                              MD_RECT{at(v[2], s.Width), at(v[3], s.Height), at(v[20], s.Width), at(v[21], s.Height)},
                              target->resource,
                              MD_RECT{at((v[0] + 1) / 2, t.Width), at((1 - v[1]) / 2, t.Height),
                                      at((v[18] + 1) / 2, t.Width), at((1 - v[19]) / 2, t.Height)},
                              d.sampler == fake.IdOf(g_D3D11Stretch.linearSampler) ? 1 : 0});
    }
    return out;
}

// Compares all four edges exactly, which works because Stretches has already rounded them to
// integers.
bool SameRect(const MD_RECT &a, const MD_RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// ---- Formats -------------------------------------------------------------------------------------

TEST_F(D3D11Test, FormatTableFollowsTheDevicesSupport) {
    // A support mask with just the 2D texture bit. A format given this mask can still be sampled,
    // but passes for neither a render target nor a depth buffer.
    const uint32_t tex = MD_D3D11_FORMAT_SUPPORT_TEXTURE2D;
    struct Case {
        const char *name;
        // Only the departures from full support are listed. A format without an entry counts as
        // supported, which is why the first row can leave this empty.
        std::vector<std::pair<uint32_t, uint32_t>> support; // format, mask
        bool queriesFail;                                    // every CheckFormatSupport fails
        int colorBits;
        // Each row names just the table indices it is about; the others are not compared.
        std::vector<std::pair<int, uint32_t>> expected;      // index, format
        // The fall-back runs downwards: 32 bits goes to 24 and then to 16, and 24 goes to 16. D16
        // is the floor and is expected even when every support query fails.
        std::vector<uint32_t> depthViews;                    // 16, 24, 32 bits
        std::vector<std::string> lines;
    };
    // The rows switch off one capability at a time to show where each role goes next. Without
    // B8G8R8X8, for instance, index 7 drops to B5G6R5 while indices 36 and 49 go to R8G8B8A8. The
    // expected format at index 49 equals that at index 36 in the 32-bit rows and that at index 35
    // in the 16-bit row. A format value of 0 means the role has no usable format.
    const Case cases[] = {
        {"everything",
         {},
         false,
         32,
         {{0, FMT(R8G8B8A8_UNORM)},      {5, FMT(R8G8B8A8_UNORM)},      {6, FMT(B5G6R5_UNORM)},
          {7, FMT(B8G8R8X8_UNORM)},      {8, FMT(B4G4R4A4_UNORM)},      {9, FMT(R8G8B8A8_UNORM)},
          {10, FMT(B5G5R5A1_UNORM)},     {11, FMT(R8G8B8A8_UNORM)},     {12, FMT(BC1_UNORM)},
          {13, FMT(R8G8B8A8_UNORM)},     {14, FMT(BC2_UNORM)},          {15, FMT(R8G8B8A8_UNORM)},
          {16, FMT(BC3_UNORM)},          {17, FMT(BC7_UNORM)},          {18, FMT(BC7_UNORM_SRGB)},
          {19, 0},                       {23, 0},                       {24, FMT(R16G16B16A16_UNORM)},
          {26, FMT(R32G32B32A32_FLOAT)}, {27, FMT(R8_UNORM)},           {34, FMT(R32G32_FLOAT)},
          {35, FMT(B5G6R5_UNORM)},       {36, FMT(B8G8R8X8_UNORM)},     {37, FMT(R8G8B8A8_UNORM)},
          {40, FMT(R32G32B32A32_FLOAT)}, {48, FMT(R32G32_FLOAT)},       {49, FMT(B8G8R8X8_UNORM)},
          {50, FMT(R8_UNORM)}},
         {FMT(D16_UNORM), FMT(D24_UNORM_S8_UINT), FMT(D32_FLOAT)},
         {"画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n", "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n",
          "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です\r\n", "ＤＸＴ２テクスチャフォーマットは使えません\r\n",
          "ＤＸＴ４テクスチャフォーマットは使えません\r\n", "32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です\r\n"}},
        {"no 16-bit textures",
         {{FMT(B5G6R5_UNORM), 0}, {FMT(B5G5R5A1_UNORM), 0}},
         false,
         16,
         {{6, FMT(R8G8B8A8_UNORM)}, {10, FMT(R8G8B8A8_UNORM)}, {35, FMT(B8G8R8X8_UNORM)}, {49, FMT(B8G8R8X8_UNORM)}},
         {FMT(D16_UNORM), FMT(D24_UNORM_S8_UINT), FMT(D32_FLOAT)},
         {"16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n"}},
        {"no B8G8R8X8",
         {{FMT(B8G8R8X8_UNORM), 0}},
         false,
         32,
         {{7, FMT(B5G6R5_UNORM)}, {36, FMT(R8G8B8A8_UNORM)}, {49, FMT(R8G8B8A8_UNORM)}},
         {FMT(D16_UNORM), FMT(D24_UNORM_S8_UINT), FMT(D32_FLOAT)},
         {"32bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n"}},
        {"no BC1",
         {{FMT(BC1_UNORM), 0}, {FMT(BC7_UNORM), 0}},
         false,
         32,
         {{12, FMT(B5G5R5A1_UNORM)}, {17, FMT(R8G8B8A8_UNORM)}},
         {FMT(D16_UNORM), FMT(D24_UNORM_S8_UINT), FMT(D32_FLOAT)},
         {"ＤＸＴ１テクスチャフォーマットは使えません\r\n", "BC7_UNORM テクスチャフォーマットは使えません\r\n"}},
        {"no 24-bit or 32-bit depth",
         {{FMT(D24_UNORM_S8_UINT), tex}, {FMT(D32_FLOAT), tex}},
         false,
         32,
         {},
         {FMT(D16_UNORM), FMT(D16_UNORM), FMT(D16_UNORM)},
         {"24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\r\n",
          "32bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\r\n"}},
        {"no 32-bit depth",
         {{FMT(D32_FLOAT), tex}},
         false,
         32,
         {},
         {FMT(D16_UNORM), FMT(D24_UNORM_S8_UINT), FMT(D24_UNORM_S8_UINT)},
         {"32bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\r\n"}},
        // A format that can be a texture but not a render target is no drawable format.
        {"drawable formats only as textures",
         {{FMT(B5G6R5_UNORM), tex}, {FMT(B8G8R8X8_UNORM), tex}, {FMT(R8G8B8A8_UNORM), tex}},
         false,
         32,
         {{6, FMT(B5G6R5_UNORM)}, {35, 0}, {36, 0}, {37, 0}, {49, 0}},
         {FMT(D16_UNORM), FMT(D24_UNORM_S8_UINT), FMT(D32_FLOAT)},
         {"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\r\n",
          "使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\r\n",
          "使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\r\n"}},
        // A failed query is "not supported": every tested role falls back or goes missing.
        {"failing support queries",
         {},
         true,
         32,
         {{6, FMT(R8G8B8A8_UNORM)}, {7, FMT(R8G8B8A8_UNORM)}, {9, FMT(R8G8B8A8_UNORM)}, {12, FMT(R8G8B8A8_UNORM)},
          {24, 0}, {35, 0}, {48, 0}, {50, FMT(R8_UNORM)}},
         {FMT(D16_UNORM), FMT(D16_UNORM), FMT(D16_UNORM)},
         {"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\r\n",
          "ＤＸＴ１テクスチャフォーマットは使えません\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that each row searches a capture of its own and not the
        // fixture's, which spans the whole test.
        LogCapture capture;
        // Both the support masks and the injected failures outlive a row, so they are cleared
        // here; otherwise one row's missing formats would leak into the next.
        fake->formatSupport.clear();
        fake->ClearFailures();
        for (const auto &s : c.support) fake->formatSupport[s.first] = s.second;
        if (c.queriesFail) fake->FailCall("CheckFormatSupport");
        // Called directly, without a start of the graphics system: the choice fills the two global
        // format tables and the log, and those are all this test reads.
        ChooseDeviceFormats_D3D11(c.colorBits);
        for (const auto &e : c.expected) EXPECT_EQ(g_D3D11FormatTable.formats[e.first], e.second) << e.first;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g_D3D11DepthFormats.depthView[i], c.depthViews[size_t(i)]) << i;
        for (const std::string &line : c.lines) EXPECT_TRUE(capture.Contains(line)) << line;
    }
}

// A depth buffer that is also sampled needs one block of memory seen through two formats. For 24
// and 32 bits the texture is therefore typeless, and the view for reading names its own type. The
// matching depth views are covered by the table test above.
TEST_F(D3D11Test, DepthTriplesNameTextureViewAndDepthView) {
    ChooseDeviceFormats_D3D11(32);
    const DEPTH_FORMAT_SET &d = g_D3D11DepthFormats;
    EXPECT_EQ(d.texture[0], FMT(D16_UNORM));
    EXPECT_EQ(d.view[0], FMT(R16_UNORM));
    EXPECT_EQ(d.texture[1], FMT(R24G8_TYPELESS));
    EXPECT_EQ(d.view[1], FMT(R24_UNORM_X8_TYPELESS));
    EXPECT_EQ(d.texture[2], FMT(R32_TYPELESS));
    EXPECT_EQ(d.view[2], FMT(R32_FLOAT));
}

// The descriptors come in two kinds. Formats described by masks have zero in the three channel
// fields, and formats described by channels have zero in the four masks, so code that reads a
// descriptor must first see which kind it holds.
TEST_F(D3D11Test, ColourDescriptorsOfTheDxgiFormats) {
    struct Case {
        uint32_t format;
        int bytes;
        uint32_t red, green, blue, alpha;
        int channels, bitsPerChannel, isFloat;
    };
    // Masks apply to the pixel read as a little-endian number: R8G8B8A8 has red in its first byte,
    // hence 0xFF, while B8G8R8X8 has it in the third, hence 0xFF0000. An X channel gives an alpha
    // mask of 0. For the channel kind the size follows from the counts: 4 channels of 16 bits are
    // 8 bytes.
    const Case cases[] = {
        {FMT(B5G6R5_UNORM), 2, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {FMT(B5G5R5A1_UNORM), 2, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
        {FMT(B4G4R4A4_UNORM), 2, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {FMT(R8G8B8A8_UNORM), 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
        {FMT(B8G8R8X8_UNORM), 4, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {FMT(B8G8R8A8_UNORM), 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
        {FMT(R16G16B16A16_FLOAT), 8, 0, 0, 0, 0, 4, 16, 1},
        {FMT(R8_UNORM), 1, 0, 0, 0, 0, 1, 8, 0},
        {FMT(R32G32_FLOAT), 8, 0, 0, 0, 0, 2, 32, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(GetDxgiFormatName(c.format));
        const COLOR_FORMAT *f = GetDxgiFormatColorData_D3D11(c.format);
        // An assertion and not an expectation, because the lines after it read through the
        // pointer.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->bytesPerPixel, c.bytes);
        EXPECT_EQ(f->redMask, c.red);
        EXPECT_EQ(f->greenMask, c.green);
        EXPECT_EQ(f->blueMask, c.blue);
        EXPECT_EQ(f->alphaMask, c.alpha);
        EXPECT_EQ(f->channelCount, c.channels);
        EXPECT_EQ(f->bitsPerChannel, c.bitsPerChannel);
        EXPECT_EQ(f->floatFlag, c.isFloat);
    }
    // Block-compressed and depth formats have no colour layout, so the lookup answers null and a
    // caller has to test for it.
    EXPECT_EQ(GetDxgiFormatColorData_D3D11(FMT(BC1_UNORM)), nullptr);
    EXPECT_EQ(GetDxgiFormatColorData_D3D11(FMT(D16_UNORM)), nullptr);
}

// ---- Start and end -------------------------------------------------------------------------------

TEST_F(D3D11Test, StartsOnTheFrontEndsFirstChoiceAndEndsWithNothingLeft) {
    // A result of 0 does not prove that Direct3D 11 is running, since a start that fell back to
    // software returns 0 as well. The API and the hardware flag are therefore checked separately.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    EXPECT_EQ(g_GraphicsState.hardwareActive, 1);
    EXPECT_EQ(HasGraphicsDevice_Platform(), 1);
    // From Direct3D 10 on, pixel centres and texel centres line up without a half-pixel shift. The
    // texture size of 16384 and the 8 render targets are the limits of feature level 11_0.
    EXPECT_EQ(g_GraphicsState.caps.halfPixelFree, 1);
    EXPECT_EQ(g_GraphicsState.caps.maxTextureSize, 16384);
    EXPECT_EQ(g_GraphicsState.caps.renderTargetSlots, 8);
    EXPECT_EQ(std::u16string(g_D3D11DeviceInfo.apiName), u"DirectX 11");
    EXPECT_EQ(std::u16string(g_D3D11DeviceInfo.deviceName), u"Fake Adapter");
    EXPECT_EQ(fake->lastSwapChainDesc1.Width, 640u);
    EXPECT_EQ(fake->lastSwapChainDesc1.Format, FMT(R8G8B8A8_UNORM));
    EXPECT_EQ(fake->lastSwapChainDesc1.BufferCount, 2u);
    EXPECT_EQ(fake->lastSwapChainDesc1.Flags, uint32_t(MD_DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH));
    EXPECT_EQ(fake->lastFullScreenDesc.Windowed, 1);
    // These flags keep DXGI from watching the window's messages and from switching to full screen
    // on Alt+Enter by itself, so the mode changes stay with the library. The at(0) throws when no
    // call was recorded, which fails the test instead of reading past the end.
    const auto association = fake->CallsOf("MakeWindowAssociation").at(0);
    EXPECT_EQ(association.args[0], int64_t(reinterpret_cast<intptr_t>(d3d11test::TestWindow())));
    EXPECT_EQ(association.args[1], MD_DXGI_MWA_NO_WINDOW_CHANGES | MD_DXGI_MWA_NO_ALT_ENTER);
    EXPECT_TRUE(log.Contains("使用する機能レベル:D3D_FEATURE_LEVEL_11_0\r\n"));
    EXPECT_TRUE(log.Contains("[ウインドウモード 640x480 ( 0, 0 )-( 656, 519 )]\r\n"));
    End();
    // Two separate proofs that nothing is left: the fake counts the objects still alive on the
    // system's side, and the back end's own counters must have come back to zero as well.
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    EXPECT_TRUE(d3d11test::AllCountersZero());
    EXPECT_TRUE(log.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
}

TEST_F(D3D11Test, ASoftwareOnlyStartAfterAHardwareOneRunsOnTheSoftwareRenderer) {
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(GetGraphicsApi(), GRAPHICS_API_D3D11);
    End();
    // Has to be set between the end and the next start, because the choice of the renderer is made
    // while starting.
    SetHardwareRenderingWanted(0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(GetGraphicsApi(), GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(g_GraphicsState.hardwareActive, 0);
    // The one call is from the first start; the record is not cleared in between. It shows that
    // the software start did not even try to create a device.
    EXPECT_EQ(fake->Count("D3D11CreateDevice"), 1);
    End();
    // The wish is kept outside the fake, so it is put back for the tests that follow.
    SetHardwareRenderingWanted(1);
}

TEST_F(D3D11Test, SubBackBufferExistsFromTheStartOnlyInScaledFullScreen) {
    struct Case {
        int windowed, fitMode;
        bool subBackBuffer, fullScreenState;
    };
    // Full screen with fit mode 0 behaves like a window here: no sub back buffer and no
    // full-screen state on the swap chain. Fit modes 1 and 2 have both.
    const Case cases[] = {{1, 0, false, false}, {0, 0, false, false}, {0, 1, true, true}, {0, 2, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowed * 10 + c.fitMode);
        gfxtest::Host().windowed = c.windowed;
        g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested = c.fitMode;
        // The screen mode must be in place before the back end is started on its own, as no front
        // end runs here to set it.
        SetScreenMode(640, 480, 32, 0);
        ASSERT_EQ(StartGraphicsDevice_D3D11(), 0);
        EXPECT_EQ(g_D3D11SubBackBuffer.texture != nullptr, c.subBackBuffer);
        // The descriptor's flag is the reverse of the case's: a chain in full-screen state has
        // Windowed 0. It then takes the selected display mode's width instead of the screen's 640.
        EXPECT_EQ(fake->lastFullScreenDesc.Windowed, c.fullScreenState ? 0 : 1);
        // Windowed, or full screen with fit mode 0: the swap chain has the screen's size.
        const uint32_t width = c.fullScreenState ? uint32_t(g_GraphicsState.selectedMode.width) : 640u;
        EXPECT_EQ(fake->lastSwapChainDesc1.Width, width);
        EndGraphicsDevice_D3D11();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
        // The front end is bypassed in this test, so the flag is put back by hand before the next
        // start.
        g_GraphicsState.hardwareActive = 0;
    }
}

TEST_F(D3D11Test, EachFailingStartStepLeavesNothingAndTheFrontEndFallsBack) {
    struct Case {
        const char *name;
        // Null in the rows that take something away from the fake through configure instead.
        const char *failingCall; // a system call that fails
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*configure)(D3D11Fake &);
        // Selects full screen with fit mode 1, a setting under which the start itself already
        // makes the sub back buffer. In a window that step would not be reached.
        bool fullScreen;
    };
    const Case cases[] = {
        {"d3d11.dll missing", nullptr, [](D3D11Fake &f) { f.d3d11Library = false; }, false},
        {"dxgi.dll missing", nullptr, [](D3D11Fake &f) { f.dxgiLibrary = false; }, false},
        {"no factory", nullptr,
         [](D3D11Fake &f) { f.createFactory2 = f.createFactory1 = f.createFactory0 = false; }, false},
        {"no D3D11CreateDevice", nullptr, [](D3D11Fake &f) { f.createDeviceEntry = false; }, false},
        {"no feature level 11", nullptr, [](D3D11Fake &f) { f.featureLevel = MD_D3D_FEATURE_LEVEL_10_0; }, false},
        {"adapter", "EnumAdapterByGpuPreference", nullptr, false},
        {"device", "D3D11CreateDevice", nullptr, false},
        {"swap chain", "CreateSwapChainForHwnd", nullptr, false},
        {"containing output", "GetContainingOutput", nullptr, false},
        {"back buffer", "GetBuffer", nullptr, false},
        {"shader-resource view", "CreateShaderResourceView", nullptr, false},
        {"render-target view", "CreateRenderTargetView", nullptr, false},
        {"vertex batch", "CreateBuffer", nullptr, false},
        {"depth buffer", "CreateDepthStencilView", nullptr, false},
        {"stretch-rect pass", "CreateDepthStencilState", nullptr, false},
        {"sub back buffer", "CreateTexture2D", nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        // The old fake is destroyed before the new one is built. A plain assignment would
        // construct the new one first, and the two would exist side by side for a moment.
        fake.reset();
        fake = std::make_unique<D3D11Fake>();
        // The back end keeps its state in globals, which must not carry over from the fake just
        // destroyed into the next row's start.
        d3d11test::ResetBackEndState();
        if (c.configure) c.configure(*fake);
        if (c.failingCall) fake->FailCall(c.failingCall);
        gfxtest::Host().windowed = c.fullScreen ? 0 : 1;
        g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested = c.fullScreen ? 1 : 0;
        // The front end reports success, as it has a working renderer in the end; the lines after
        // this one show that it is the software one and that the half-made Direct3D start was
        // taken down completely.
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_SOFTWARE);
        EXPECT_EQ(g_GraphicsState.hardwareActive, 0);
        EXPECT_EQ(fake->LiveObjectCount(), 0);
        EXPECT_TRUE(d3d11test::AllCountersZero());
        EXPECT_EQ(IsDeviceCreated_D3D11(), 0);
        EXPECT_TRUE(capture.Contains("Direct3D11 のオブジェクト合計数 : 0\r\n"));
        End();
    }
}

// ---- Output windows ------------------------------------------------------------------------------

TEST_F(D3D11Test, OutputWindowTableFindsAWindowAgainAndHolds256) {
    ASSERT_EQ(Start(), 0);
    // The start has already made the main window's swap chain, so the check compares with this
    // count and not with zero.
    const int swapChains = fake->Count("CreateSwapChainForHwnd");
    // A window that is already in the table gets its existing index back, and no second swap chain
    // is made for it.
    EXPECT_EQ(AddOutputWindow_D3D11(d3d11test::TestWindow(), 1), g_D3D11Outputs.mainIndex);
    EXPECT_EQ(fake->Count("CreateSwapChainForHwnd"), swapChains);
    // The main window holds index 0, so the loop fills 1 to 255. The handles are made-up numbers
    // that only need to differ from each other.
    for (int i = 1; i < D3D11_OUTPUT_WINDOW_NUM; ++i)
        ASSERT_EQ(AddOutputWindow_D3D11(reinterpret_cast<void *>(uintptr_t(0x10000 + i)), 0), i);
    EXPECT_EQ(g_D3D11Outputs.count, 256);
    // Cleared so that the zero below proves the full table is noticed before any swap chain is
    // created, leaving nothing to undo.
    fake->ClearCalls();
    EXPECT_EQ(AddOutputWindow_D3D11(reinterpret_cast<void *>(uintptr_t(0x20000)), 0), -1);
    EXPECT_EQ(fake->Count("CreateSwapChainForHwnd"), 0);
    // A freed record is taken again.
    EXPECT_EQ(RemoveOutputWindow_D3D11(reinterpret_cast<void *>(uintptr_t(0x10000 + 7)), 0), 0);
    // The second removal no longer finds the handle. Removing an unknown window is an error result
    // and leaves the table as it is.
    EXPECT_EQ(RemoveOutputWindow_D3D11(reinterpret_cast<void *>(uintptr_t(0x10000 + 7)), 0), -1);
    // The new window goes into the hole at 7, so the other windows keep their indices, which
    // callers hold on to.
    EXPECT_EQ(AddOutputWindow_D3D11(reinterpret_cast<void *>(uintptr_t(0x20000)), 0), 7);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    // The caller removed just one window; the end has to release all the others itself.
    EXPECT_EQ(g_D3D11Outputs.count, 0);
}

TEST_F(D3D11Test, AViewThatCannotBeMadeFailsTheOutputWindow) {
    ASSERT_EQ(Start(), 0);
    for (const char *failing : {"CreateShaderResourceView", "CreateRenderTargetView", "GetBuffer",
                                "GetContainingOutput", "CreateSwapChainForHwnd"}) {
        SCOPED_TRACE(failing);
        // Taken anew for each failing call: whatever was made before the failure must be released
        // again, so the count has to return to exactly this value.
        const int live = fake->LiveObjectCount();
        // The last argument limits the failure to one call, so the next pass starts with a working
        // system and nothing needs clearing.
        fake->FailCall(failing, MD_E_FAIL, 1);
        EXPECT_EQ(AddOutputWindow_D3D11(reinterpret_cast<void *>(uintptr_t(0x30000)), 0), -1);
        EXPECT_EQ(fake->LiveObjectCount(), live);
        // The one record left is the main window's; the failed window must not keep a slot.
        EXPECT_EQ(g_D3D11Outputs.count, 1);
    }
    EXPECT_TRUE(log.Contains("スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\r\n"));
    EXPECT_TRUE(log.Contains("スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\r\n"));
}

TEST_F(D3D11Test, SwapChainTakesTheScreensSamplesAndRefreshRate) {
    struct Case {
        int requestedCount, requestedQuality, refreshRate;
        uint32_t count, quality, numerator;
        bool multisampleSubBackBuffer;
    };
    // The first three numbers are what the program asks for, the rest what the swap chain must
    // get. In the first row a quality of 3 is dropped to 0 because there is just one sample; in
    // the last, 3 samples become 2.
    const Case cases[] = {
        {1, 3, 0, 1, 0, 60, false},  // one sample: quality 0; rate 0 is 60 Hz
        {0, 0, 75, 1, 0, 75, false},
        {4, 0, 0, 4, 0, 60, true},
        {3, 0, 0, 2, 0, 60, true},   // lowered to what the device has
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requestedCount * 1000 + c.refreshRate);
        g_GraphicsState.screenSampleCount = c.requestedCount;
        g_GraphicsState.screenSampleQuality = c.requestedQuality;
        SetScreenMode(640, 480, 32, c.refreshRate);
        g_GraphicsState.refreshRate = c.refreshRate;
        ASSERT_EQ(StartGraphicsDevice_D3D11(), 0);
        EXPECT_EQ(fake->lastSwapChainDesc1.SampleDesc.Count, c.count);
        EXPECT_EQ(fake->lastSwapChainDesc1.SampleDesc.Quality, c.quality);
        // The start writes the granted values back into the state, so later code sees 2 samples
        // where 3 were asked for. That is also why every pass sets its request again.
        EXPECT_EQ(g_GraphicsState.screenSampleCount, int(c.count));
        EXPECT_EQ(g_GraphicsState.screenSampleQuality, int(c.quality));
        EXPECT_EQ(fake->lastFullScreenDesc.RefreshRate.Numerator, c.numerator);
        // DXGI takes the refresh rate as a fraction, so 75 Hz is 75 / 1.
        EXPECT_EQ(fake->lastFullScreenDesc.RefreshRate.Denominator, 1u);
        // In a window the start does not make the sub back buffer, so it is made here. Its
        // additional multisampled texture exists only with more than one sample.
        ASSERT_EQ(SetUpSubBackBuffer_D3D11(), 0);
        EXPECT_EQ(g_D3D11SubBackBuffer.multisample != nullptr, c.multisampleSubBackBuffer);
        EndGraphicsDevice_D3D11();
        g_GraphicsState.hardwareActive = 0;
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
}

TEST_F(D3D11Test, ResizeToNothingIsRefusedAndChangesNothing) {
    ASSERT_EQ(Start(), 0);
    const int main = g_D3D11Outputs.mainIndex;
    // Kept to compare by address: a refused resize must leave this very buffer in place, not an
    // equal new one.
    ID3D11Texture2D *buffer = Main().backBuffer;
    fake->ClearCalls();
    for (auto size : {std::make_pair(0, 480), std::make_pair(640, 0), std::make_pair(-5, 480)})
        EXPECT_EQ(ResizeOutputWindowBuffer_D3D11(main, size.first, size.second), -1);
    // The valid indices are 0 to 255, so 256 is the first one past the table.
    EXPECT_EQ(ResizeOutputWindowBuffer_D3D11(256, 640, 480), -1);
    EXPECT_EQ(fake->Count("ResizeBuffers"), 0);
    EXPECT_EQ(Main().backBuffer, buffer);
    // A real resize lets go of every reference to the old back buffer first (the system insists).
    EXPECT_EQ(ResizeOutputWindowBuffer_D3D11(main, 800, 600), 0);
    EXPECT_EQ(Main().backBufferDesc.Width, 800u);
    // The views belong to the old buffer and cannot survive a resize, so the target view has to be
    // made again together with the buffer.
    EXPECT_NE(Main().backBufferTarget, nullptr);
}

TEST_F(D3D11Test, NewSubBackBufferTakesOverWhatTheBackBufferShows) {
    ASSERT_EQ(Start(), 0);
    ReleaseSubBackBuffer_D3D11();
    // Makes the back buffer smaller than the 640 x 480 screen. The copy must then cover 320 x 200
    // on both sides, which shows that the picture is taken over pixel for pixel and not stretched
    // to the new size.
    ASSERT_EQ(ResizeOutputWindowBuffer_D3D11(g_D3D11Outputs.mainIndex, 320, 200), 0);
    fake->draws.clear();
    fake->clears.clear();
    ASSERT_EQ(SetUpSubBackBuffer_D3D11(), 0);
    ASSERT_EQ(Stretches(*fake).size(), 1u);
    EXPECT_TRUE(SameRect(Stretches(*fake)[0].source, MD_RECT{0, 0, 320, 200}));
    EXPECT_TRUE(SameRect(Stretches(*fake)[0].destination, MD_RECT{0, 0, 320, 200}));
    EXPECT_EQ(Stretches(*fake)[0].sourceTexture, Main().backBuffer);
    EXPECT_EQ(Stretches(*fake)[0].targetTexture, g_D3D11SubBackBuffer.texture);
    EXPECT_EQ(g_D3D11SubBackBuffer.width, 640);
    // Exactly one clear is expected, and it goes to the back buffer with alpha 0; the new sub back
    // buffer is not cleared here.
    ASSERT_EQ(fake->clears.size(), 1u);
    EXPECT_EQ(fake->clears[0].resource, fake->IdOf(Main().backBuffer));
    EXPECT_EQ(fake->clears[0].color[3], 0.0f);
    // It becomes the draw target at once.
    EXPECT_EQ(g_D3D11State.targets[0], g_D3D11SubBackBuffer.texture);
    // The state record alone would not prove that the device was told, so the last bind call is
    // checked too. Its second recorded argument is the first target view.
    const std::vector<D3D11Fake::Call> bound = fake->CallsOf("OMSetRenderTargets");
    ASSERT_FALSE(bound.empty());
    EXPECT_EQ(bound.back().args[1], fake->IdOf(g_D3D11SubBackBuffer.target));
    // It exists: a second call makes nothing.
    fake->ClearCalls();
    EXPECT_EQ(SetUpSubBackBuffer_D3D11(), 0);
    EXPECT_EQ(fake->Count("CreateTexture2D"), 0);
}

TEST_F(D3D11Test, FullScreenStateFollowsTheActivation) {
    // The window mode and the fit mode are read by the start, so they have to be set before it.
    gfxtest::Host().windowed = 0;
    g_GraphicsState.fitMode = g_GraphicsState.fitModeRequested = 1;
    ASSERT_EQ(Start(), 0);
    ASSERT_NE(g_MediaServices.SetFullscreenStateD3D11, nullptr);
    fake->ClearCalls();
    // The hook remembers the present state and passes on only real changes. Of the four calls
    // here, the first and the second request to leave are dropped, and two reach the swap chain.
    g_MediaServices.SetFullscreenStateD3D11(1); // already in full-screen state: nothing to do
    EXPECT_EQ(fake->Count("SetFullscreenState"), 0);
    g_MediaServices.SetFullscreenStateD3D11(0);
    g_MediaServices.SetFullscreenStateD3D11(0);
    g_MediaServices.SetFullscreenStateD3D11(1);
    const auto calls = fake->CallsOf("SetFullscreenState");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args[1], 0);
    // DXGI requires a null output when full-screen state is left; on entering, the window's own
    // output is named.
    EXPECT_EQ(calls[0].args[2], 0);
    EXPECT_EQ(calls[1].args[1], 1);
    EXPECT_EQ(calls[1].args[2], fake->IdOf(Main().output));
    // The end leaves full-screen state first.
    fake->ClearCalls();
    End();
    // A swap chain may not be released while it is in full-screen state, so the end has to switch
    // back to windowed before it lets go of it.
    EXPECT_EQ(fake->CallsOf("SetFullscreenState").at(0).args[1], 0);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// ---- Restart -------------------------------------------------------------------------------------

TEST_F(D3D11Test, RestartWithANewModeMakesEverythingAtTheNewSize) {
    ASSERT_EQ(Start(), 0);
    const int devices = fake->Count("D3D11CreateDevice");
    EXPECT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    // A restart makes a whole new device and does not merely resize the swap chain, so everything
    // that lived on the old one is gone.
    EXPECT_EQ(fake->Count("D3D11CreateDevice"), devices + 1);
    EXPECT_EQ(g_GraphicsState.screenWidth, 800);
    EXPECT_EQ(fake->lastSwapChainDesc1.Width, 800u);
    EXPECT_EQ(fake->lastSwapChainDesc1.Height, 600u);
    EXPECT_EQ(g_GraphicsState.hardwareActive, 1);
    // The window's client area is set to the new screen size first, so the flip finds matching
    // sizes. The sub back buffer, which a windowed start leaves out, must then have the new size
    // as well.
    gfxtest::Host().client = MD_RECT{0, 0, 800, 600};
    EXPECT_EQ(FlipScreen(), 0);
    EXPECT_EQ(g_D3D11SubBackBuffer.width, 800);
    EXPECT_EQ(g_D3D11SubBackBuffer.height, 600);
    // The same settings again (the restore after a lost activation): the size stays.
    EXPECT_EQ(RestoreGraphicsSystem(), 0);
    EXPECT_EQ(fake->Count("D3D11CreateDevice"), devices + 2);
    EXPECT_EQ(fake->lastSwapChainDesc1.Width, 800u);
    EXPECT_EQ(g_GraphicsState.hardwareActive, 1);
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

// The graphs' textures come back empty from a restart: the restart refills them from their sources,
// or runs the user's restore function instead, with asynchronous loading off meanwhile.
int s_userRestores, s_asyncDuringRestore;

TEST_F(D3D11Test, ARestartRefillsTheGraphsOrRunsTheUsersRestore) {
    // Hides the fixture's capture of the same name, so the search for the completion message
    // covers this test alone.
    LogCapture log;
    ASSERT_EQ(Start(), 0);
    BASEIMAGE image = {};
    AllocBaseImageXRGB32(8, 8, &image);
    PaintWholeBaseImage(&image, 1, 2, 3, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, nullptr);
    // The source image is freed before any restart, so the refill has to come from what the
    // library itself keeps for the graph.
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    // The uploads of 8 rows whose first pixel is the graph's colour (its bytes in RGBA or BGRA order).
    auto refills = [&] {
        int n = 0;
        for (const D3D11Fake::Upload &u : fake->uploads) {
            uint32_t first = 0;
            // Uploads of another height, such as constant blocks, are passed over, and the size
            // check keeps the four-byte copy below inside the recorded data.
            if (u.box.bottom - u.box.top != 8 || u.rows.size() < 4) continue;
            std::memcpy(&first, u.rows.data(), 4);
            // Colour 1, 2, 3 is stored as the bytes 01 02 03 or 03 02 01, which read as a
            // little-endian number give 0x030201 or 0x010203. The top byte is masked off because
            // alpha does not matter here.
            n += (first & 0xFFFFFF) == 0x030201u || (first & 0xFFFFFF) == 0x010203u ? 1 : 0;
        }
        return n;
    };
    ASSERT_EQ(refills(), 1);
    // Drops the upload made when the graph was created, so that the next count covers the restart
    // alone.
    fake->uploads.clear();
    ASSERT_EQ(RestartGraphicsSystem_Platform(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(refills(), 1);
    EXPECT_TRUE(log.Contains("グラフィックの復帰が完了しました"));

    // The callback in force is kept and put back at the end; otherwise later restarts would call
    // this test's function and leave their graphs empty.
    const GRAPH_RESTORE_CALLBACK kept = g_GraphicsState.graphRestoreCallback;
    // The function is passed without captures, so it can report only through the two variables at
    // namespace scope.
    SetGraphRestoreCallback([] {
        ++s_userRestores;
        s_asyncDuringRestore = IsASyncLoadEnabled();
        return 0;
    });
    s_userRestores = 0;
    // The value -1 tells a callback that never ran from one that saw asynchronous loading switched
    // off, which is 0.
    s_asyncDuringRestore = -1;
    // Switched on beforehand so that both halves can be seen: off while the callback runs, and
    // back to the caller's setting afterwards.
    SetASyncLoadEnabled(1);
    fake->uploads.clear();
    ASSERT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(s_userRestores, 1);
    EXPECT_EQ(s_asyncDuringRestore, 0);
    EXPECT_EQ(IsASyncLoadEnabled(), 1);
    EXPECT_EQ(refills(), 0); // the user's function did not refill it
    SetASyncLoadEnabled(0);
    g_GraphicsState.graphRestoreCallback = kept;
    End();
    EXPECT_EQ(fake->LiveObjectCount(), 0);
}

TEST_F(D3D11Test, RestartWhoseDeviceDoesNotComeBackFallsBackToSoftware) {
    ASSERT_EQ(Start(), 0);
    // Given without a count, the failure lasts until it is cleared, so no attempt within the
    // restart can succeed.
    fake->FailCall("D3D11CreateDevice");
    // The back end says so...
    EXPECT_EQ(RestartGraphicsSystem_D3D11(1, 640, 480, 32, 0), -1);
    EXPECT_EQ(g_GraphicsState.hardwareActive, 0);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    End();
    // ...and the front end starts again on what is left: the software renderer.
    fake->ClearFailures();
    ASSERT_EQ(Start(), 0);
    fake->FailCall("D3D11CreateDevice");
    // The same failure through the front end is a success: it returns 0 with the software renderer
    // running, and the new size of 800 x 600 still takes effect.
    EXPECT_EQ(RestartGraphicsSystem_Platform(1, 800, 600, 32, 0), 0);
    EXPECT_EQ(g_GraphicsState.initialised, 1);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(g_GraphicsState.screenWidth, 800);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    EXPECT_EQ(FlipScreen(), 0);
}

// ---- The flip ------------------------------------------------------------------------------------

TEST_F(D3D11Test, PresentRectanglesPlaceTheScreenInTheBackBuffer) {
    struct Case {
        const char *name;
        D3D11_PRESENT_LAYOUT layout;
        int result;
        MD_RECT source, destination;
    };
    // Gives a plain windowed layout for the first output window with all the special cases off, so
    // each layout below shows only what it changes.
    auto layout = [](int w, int h, double scale, uint32_t bbw, uint32_t bbh) {
        D3D11_PRESENT_LAYOUT l = {};
        l.screenWidth = w;
        l.screenHeight = h;
        l.windowed = 1;
        l.firstOutputWindow = 1;
        l.scaleX = l.scaleY = scale;
        l.backBufferWidth = bbw;
        l.backBufferHeight = bbh;
        return l;
    };
    // At this scale the 640 x 480 screen would be 1000 x 750. The back buffer holds 800 x 600 of
    // that, so the source is cut down to match: 384 source rows times 1.5625 are 600.
    D3D11_PRESENT_LAYOUT wide = layout(640, 480, 1000.0 / 640.0, 800, 600);
    D3D11_PRESENT_LAYOUT flipOff = layout(640, 480, 1, 640, 480);
    flipOff.flipRectOn = 1;
    // The left edge of 700 lies beyond the screen's width of 640, so nothing remains after
    // clipping and the result is -1.
    flipOff.flipRect = MD_RECT{700, 10, 800, 100};
    D3D11_PRESENT_LAYOUT flipPart = flipOff;
    // Clipped to the screen this becomes 600, 0, 640, 100. Only the source shrinks; the
    // destination is still the full 640 x 480.
    flipPart.flipRect = MD_RECT{600, -10, 700, 100};
    // Two doublings multiply here: 320 x 240 is shown as 640 x 480 and then scaled by 2, which
    // gives 1280 x 960.
    D3D11_PRESENT_LAYOUT small = layout(320, 240, 2, 1280, 960);
    small.doubled320x240 = 1;
    D3D11_PRESENT_LAYOUT maximised = layout(640, 480, 1, 1000, 800);
    // The picture keeps its size and is centred: (1000 - 640) / 2 is 180 on the left and (800 -
    // 480) / 2 is 160 at the top.
    maximised.maximisedCentre = 1;
    maximised.maximisedClient = MD_RECT{0, 0, 1000, 800};
    D3D11_PRESENT_LAYOUT full2 = layout(640, 480, 1, 640, 480);
    full2.windowed = 0;
    full2.fitMode = 2;
    D3D11_PRESENT_LAYOUT full1 = full2;
    full1.fitMode = 1;
    full1.backBufferWidth = 1920;
    full1.backBufferHeight = 1080;
    // The prepared scaling rectangle is used as the destination as it is. Its 1440 x 1080 keeps
    // the 4:3 shape, leaving 240 pixels on each side of the 1920.
    full1.fullScreenScalingRect = MD_RECT{240, 0, 1680, 1080};
    D3D11_PRESENT_LAYOUT second = layout(640, 480, 0.5, 640, 480);
    second.firstOutputWindow = 0;
    // A tool bar 30 high: the picture ends at the stored client's bottom without a window size
    // option, and starts below the bar with one; a maximised picture keeps its centred left.
    D3D11_PRESENT_LAYOUT toolBar = layout(640, 480, 1, 640, 600);
    // With the client's bottom at 540 a picture 480 high starts at 60. Once the size option is on
    // it starts right under the bar instead, at 30, and ends at 510.
    toolBar.toolBarHeight = 30;
    toolBar.storedClient = MD_RECT{0, 0, 640, 540};
    D3D11_PRESENT_LAYOUT toolBarOption = toolBar;
    toolBarOption.sizeOptionOn = 1;
    // In the maximised layout the bar changes the vertical place only: 800 - 480 puts the top at
    // 320 instead of 160.
    D3D11_PRESENT_LAYOUT toolBarMaximised = maximised;
    toolBarMaximised.toolBarHeight = 30;
    toolBarMaximised.storedClient = MD_RECT{0, 0, 1000, 800};
    const Case cases[] = {
        {"as drawn", layout(640, 480, 1, 640, 480), 0, {0, 0, 640, 480}, {0, 0, 640, 480}},
        // 1000 pixels on an 800-pixel back buffer: 640 - 200 x 640 / 1000 = 512 source pixels.
        {"wider than the back buffer", wide, 0, {0, 0, 512, 384}, {0, 0, 800, 600}},
        {"flip rectangle off the screen", flipOff, -1, {}, {}},
        {"flip rectangle partly on it", flipPart, 0, {600, 0, 640, 100}, {0, 0, 640, 480}},
        {"320 x 240 doubled", small, 0, {0, 0, 320, 240}, {0, 0, 1280, 960}},
        {"maximised window", maximised, 0, {0, 0, 640, 480}, {180, 160, 820, 640}},
        {"full screen, fit mode 2", full2, 0, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"full screen, fit mode 1", full1, 0, {0, 0, 640, 480}, {240, 0, 1680, 1080}},
        {"another output window", second, 0, {0, 0, 640, 480}, {0, 0, 320, 240}},
        {"below a tool bar, at the client's bottom", toolBar, 0, {0, 0, 640, 480}, {0, 60, 640, 540}},
        {"below a tool bar, with a size option", toolBarOption, 0, {0, 0, 640, 480}, {0, 30, 640, 510}},
        {"maximised with a tool bar", toolBarMaximised, 0, {0, 0, 640, 480}, {180, 320, 820, 800}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MD_RECT source = {}, destination = {};
        ASSERT_EQ(ComputePresentRects_D3D11(&c.layout, &source, &destination), c.result);
        // After a result of -1 the rectangles carry no meaning, so they are not compared.
        if (c.result < 0) continue;
        EXPECT_TRUE(SameRect(source, c.source));
        EXPECT_TRUE(SameRect(destination, c.destination));
    }
}

TEST_F(D3D11Test, FlipPresentsWithTheVerticalSyncSetting) {
    struct Case {
        int noVSyncWait, runWhileInactive, minimised;
        int64_t syncInterval;
        int waits;
    };
    // Without the vertical sync wait the interval is 0 and nothing waits. With it the interval is
    // 1, and a minimised window that keeps running gets one extra wait for the vertical blank from
    // the flip itself. Both conditions are needed: a minimised window that does not run while
    // inactive gets none.
    const Case cases[] = {{0, 0, 0, 1, 0}, {1, 1, 1, 0, 0}, {0, 1, 1, 1, 1}, {0, 0, 1, 1, 0}};
    ASSERT_EQ(Start(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noVSyncWait * 100 + c.runWhileInactive * 10 + c.minimised);
        g_GraphicsState.noVSyncWait = c.noVSyncWait;
        SetRunWhileInactive(c.runWhileInactive);
        fake->windowFacts.minimised = c.minimised;
        fake->ClearCalls();
        EXPECT_EQ(FlipScreen(), 0);
        ASSERT_EQ(fake->Count("Present"), 1);
        EXPECT_EQ(fake->CallsOf("Present")[0].args[1], c.syncInterval);
        EXPECT_EQ(fake->Count("WaitForVBlank"), c.waits);
    }
    // The sync setting and the window facts are left as they are, but this one goes through a
    // setter and is put back explicitly.
    SetRunWhileInactive(0);
}

TEST_F(D3D11Test, FlipFollowsTheWindowsClientSizeAndStretchesTheScreenIntoIt) {
    ASSERT_EQ(Start(), 0);
    // Larger than the 640 x 480 screen, so the first flip has to resize the back buffer. The
    // second finds the sizes equal and leaves it alone.
    gfxtest::Host().client = MD_RECT{0, 0, 1000, 750};
    // The state holds colours from 0 to 255 while a clear takes 0 to 1, so 255 must arrive as 1.0.
    g_GraphicsState.backgroundColor[2] = 255;
    for (int filter : {0, 1}) {
        SCOPED_TRACE(filter);
        g_GraphicsState.scalingFilter = filter;
        fake->ClearCalls();
        fake->clears.clear();
        fake->draws.clear();
        EXPECT_EQ(FlipScreen(), 0);
        EXPECT_EQ(Main().backBufferDesc.Width, 1000u);
        EXPECT_EQ(Main().backBufferDesc.Height, 750u);
        EXPECT_EQ(fake->Count("ResizeBuffers"), filter == 0 ? 1 : 0); // once, at the first flip
        ASSERT_EQ(Stretches(*fake).size(), 1u);
        // The setting runs opposite to the flag: filter 0 asks for linear sampling, 1 for the
        // other sampler.
        EXPECT_EQ(Stretches(*fake)[0].linear, filter == 0 ? 1 : 0);
        EXPECT_EQ(Stretches(*fake)[0].sourceTexture, g_D3D11SubBackBuffer.texture);
        EXPECT_EQ(Stretches(*fake)[0].targetTexture, Main().backBuffer);
        // The picture keeps its own size at the top-left although the back buffer is larger, which
        // leaves 360 columns and 270 rows of margin.
        EXPECT_TRUE(SameRect(Stretches(*fake)[0].destination, MD_RECT{0, 0, 640, 480}));
        // Back buffer and screen differ in size: the margin is cleared to the background colour.
        ASSERT_FALSE(fake->clears.empty());
        EXPECT_EQ(fake->clears.back().color[2], 1.0f);
    }
}

// The window layer's special cases: an inactive window that shows its picture for the inactive state
// is left alone; a layered window takes a copy of the screen instead of a present; a window size
// option keeps a maximised window's picture at the top-left.
TEST_F(D3D11Test, AnInactiveWindowWithItsPictureIsLeftAsItShows) {
    ASSERT_EQ(Start(), 0);
    struct Case {
        int active, holdsPicture, presents;
    };
    // The flip is left out only when both hold: the window is inactive and it shows its own
    // picture. It still returns 0, and it does not draw into the back buffer either.
    for (const Case &c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{0, 0, 1}}) {
        SCOPED_TRACE(c.active * 10 + c.holdsPicture);
        gfxtest::Host().active = c.active;
        gfxtest::Host().holdsPicture = c.holdsPicture;
        fake->ClearCalls();
        fake->draws.clear();
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(fake->Count("Present"), c.presents);
        EXPECT_EQ(Stretches(*fake).size(), size_t(c.presents));
    }
    gfxtest::Host().active = 1;
}

TEST_F(D3D11Test, ALayeredWindowTakesACopyOfTheScreenInsteadOfAPresent) {
    ASSERT_EQ(Start(4, 2), 0);
    // The start in a window makes no sub back buffer, so one flip is needed before there are
    // pixels to fill.
    FlipScreen();
    // What the screen shows: the sub back buffer's pixels, bytes red, green, blue, alpha.
    D3D11Fake::Object *screen = fake->Find(g_D3D11SubBackBuffer.texture);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->texture.Format, MD_DXGI_FORMAT_R8G8B8A8_UNORM);
    screen->memory.assign(4 * 2 * 4, 0);
    for (int i = 0; i < 8; ++i) {
        // Red, blue and alpha differ from pixel to pixel, so a swapped channel, row or column
        // would show in the copy.
        screen->memory[size_t(i) * 4 + 0] = uint8_t(0x10 * i);
        screen->memory[size_t(i) * 4 + 1] = 0x80;
        screen->memory[size_t(i) * 4 + 2] = uint8_t(0xFF - i);
        screen->memory[size_t(i) * 4 + 3] = uint8_t(0x40 + i);
    }
    gfxtest::HostState &host = gfxtest::Host();
    host.layeredMode = 1;
    // Reading the screen back must not disturb the program's drawing, so the current draw target
    // is compared after each flip.
    const int target = g_GraphicsState.draw.renderTargets[0];
    struct Case {
        int noVSyncWait, waits;
    };
    // A present would normally do the waiting. Without one the flip waits for the vertical blank
    // itself, unless waiting is turned off.
    for (const Case &c : {Case{0, 1}, Case{1, 0}}) {
        SCOPED_TRACE(c.noVSyncWait);
        g_GraphicsState.noVSyncWait = c.noVSyncWait;
        host.layeredCopies.clear();
        fake->ClearCalls();
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(fake->Count("Present"), 0);
        EXPECT_EQ(fake->Count("WaitForVBlank"), c.waits);
        ASSERT_EQ(host.layeredCopies.size(), 1u);
        const gfxtest::HostState::LayeredCopy &copy = host.layeredCopies[0];
        ASSERT_EQ(copy.width, 4);
        ASSERT_EQ(copy.height, 2);
        // The copy reorders the bytes into alpha, red, green, blue from the top of the number.
        // Pixel 7 has red 0x70, green 0x80, blue 0xF8 and alpha 0x47, so it must arrive as
        // 0x477080F8.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(copy.pixels[size_t(i)], (uint32_t(0x40 + i) << 24) | (uint32_t(0x10 * i) << 16) | 0x8000u |
                                                  uint32_t(0xFF - i))
                << i;
        EXPECT_EQ(g_GraphicsState.draw.renderTargets[0], target);
    }
    // A copy the window refuses, or a screen that cannot be read, fails the flip.
    host.layeredResult = -1;
    EXPECT_EQ(FlipScreen(), -1);
    // Set back before the next failure, so that the second -1 can come only from the failed
    // mapping.
    host.layeredResult = 0;
    fake->FailCall("Map", MD_E_FAIL);
    EXPECT_EQ(FlipScreen(), -1);
    fake->ClearFailures();
    host.layeredMode = 0;
}

// A tool bar puts the picture at the bottom of the client area, or with a size option just below it.
TEST_F(D3D11Test, AWindowSizeOptionOrAToolBarMovesAMaximisedPicture) {
    ASSERT_EQ(Start(), 0);
    fake->windowFacts.maximised = 1;
    fake->windowFacts.maximisedClient = MD_RECT{0, 0, 1000, 800};
    gfxtest::Host().client = MD_RECT{0, 0, 1000, 800};
    struct Case {
        int sizeOption, toolBar;
        MD_RECT destination;
    };
    // For a 640 x 480 picture in a 1000 x 800 client area, centring gives 180 and 160. The option
    // moves it to the top-left. A bar of 40 puts it at the bottom, 800 - 480 = 320, and with both
    // it starts at 40 and ends at 520.
    for (const Case &c : {Case{0, 0, {180, 160, 820, 640}}, Case{1, 0, {0, 0, 640, 480}},
                          Case{0, 40, {180, 320, 820, 800}}, Case{1, 40, {0, 40, 640, 520}}}) {
        SCOPED_TRACE(c.sizeOption * 100 + c.toolBar);
        gfxtest::Host().sizeOption = c.sizeOption;
        gfxtest::Host().toolBarHeight = c.toolBar;
        fake->draws.clear();
        ASSERT_EQ(FlipScreen(), 0);
        ASSERT_EQ(Stretches(*fake).size(), 1u);
        EXPECT_TRUE(SameRect(Stretches(*fake)[0].destination, c.destination));
    }
    gfxtest::Host().sizeOption = 0;
    gfxtest::Host().toolBarHeight = 0;
}

TEST_F(D3D11Test, FlipWithoutWindowOrDevicePresentsNothing) {
    ASSERT_EQ(Start(), 0);
    fake->windowFacts.isWindow = 0;
    fake->ClearCalls();
    // A window that no longer exists is not an error: nothing is presented and the result is 0. A
    // missing device, checked after the end, gives -1.
    EXPECT_EQ(PresentScreen_D3D11(), 0);
    EXPECT_EQ(fake->Count("Present"), 0);
    fake->windowFacts.isWindow = 1;
    End();
    EXPECT_EQ(PresentScreen_D3D11(), -1);
}

TEST_F(D3D11Test, LostDeviceRestartsTheGraphicsSystem) {
    for (int lost : {int(MD_DXGI_ERROR_DEVICE_REMOVED), int(MD_DXGI_ERROR_DEVICE_RESET)}) {
        SCOPED_TRACE(lost);
        ASSERT_EQ(Start(), 0);
        const int devices = fake->Count("D3D11CreateDevice");
        // Fails once only, so the flip after the restart can go through.
        fake->FailCall("Present", lost, 1);
        // The flip reports the lost frame even though the restart inside it succeeded. The caller
        // may simply go on, as the next flip shows.
        EXPECT_EQ(FlipScreen(), -1);
        EXPECT_EQ(fake->Count("D3D11CreateDevice"), devices + 1);
        EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
        EXPECT_EQ(g_GraphicsState.hardwareActive, 1);
        fake->ClearCalls();
        EXPECT_EQ(FlipScreen(), 0);
        EXPECT_EQ(fake->Count("Present"), 1);
        End();
        EXPECT_EQ(fake->LiveObjectCount(), 0);
    }
    // Another failure of Present only loses the frame.
    ASSERT_EQ(Start(), 0);
    const int devices = fake->Count("D3D11CreateDevice");
    fake->FailCall("Present", MD_E_FAIL, 1);
    EXPECT_EQ(FlipScreen(), -1);
    // An ordinary failure must not cost a new device; only the removed and reset codes lead to a
    // restart.
    EXPECT_EQ(fake->Count("D3D11CreateDevice"), devices);
}

TEST_F(D3D11Test, LostDeviceThatCannotBeRemadeEndsOnSoftware) {
    ASSERT_EQ(Start(), 0);
    fake->FailCall("Present", MD_DXGI_ERROR_DEVICE_REMOVED, 1);
    // Set after the start so that the first device can be made. It has no count, so the attempt to
    // replace the lost device fails as well.
    fake->FailCall("D3D11CreateDevice");
    EXPECT_EQ(FlipScreen(), -1);
    EXPECT_EQ(g_GraphicsApi, GRAPHICS_API_SOFTWARE);
    EXPECT_EQ(g_GraphicsState.initialised, 1);
    EXPECT_EQ(fake->LiveObjectCount(), 0);
    EXPECT_EQ(FlipScreen(), 0);
}

TEST_F(D3D11Test, UserScreenImageIsConvertedUnlessItsColoursLieAsTheSubBackBuffers) {
    struct Case {
        int colorType;
        std::vector<uint8_t> pixel;   // the first pixel of the user image
        uint32_t rowPitch;            // of the upload
        std::vector<uint8_t> uploaded; // its first pixel as uploaded (R, G, B)
    };
    // The converter shifts 5-bit channels up without filling the low bits: 0xF800 has red 31, and
    // 31 times 8 is 0xF8, not 0xFF. Every upload has a pitch of 640 x 4 bytes, also for the 16-bit
    // images, because they have become 32-bit by then.
    const Case cases[] = {
        {0, {0x00, 0xF8}, 640 * 4, {0xF8, 0x00, 0x00}},       // R5G6B5 red (the converter's widening)
        {2, {0x1F, 0x00}, 640 * 4, {0x00, 0x00, 0xF8}},       // X1R5G5B5 blue
        {4, {0x00, 0x80, 0xFF, 0x00}, 640 * 4, {0xFF, 0x80, 0x00}}, // X8R8G8B8: swapped into R8G8B8A8
        {3, {0x10, 0x20, 0x30, 0x00}, 640 * 4, {0x10, 0x20, 0x30}}, // already R8G8B8: as it is
    };
    ASSERT_EQ(Start(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colorType);
        // The 16-bit types are 0 to 2 in this numbering; the others used here take 4 bytes a
        // pixel.
        const int bytes = c.colorType <= 2 ? 2 : 4;
        std::vector<uint8_t> image(size_t(640 * 480 * bytes));
        std::memcpy(image.data(), c.pixel.data(), c.pixel.size());
        // The state keeps only the pointer, so the image has to live until the flip of this pass
        // is done.
        g_GraphicsState.userScreenImage = image.data();
        g_GraphicsState.userScreenColorType = c.colorType;
        fake->uploads.clear();
        EXPECT_EQ(FlipScreen(), 0);
        // One upload into the sub back buffer (the flip's re-apply sends the constant blocks too).
        std::vector<D3D11Fake::Upload> screen;
        for (const D3D11Fake::Upload &u : fake->uploads)
            if (u.resource == fake->IdOf(g_D3D11SubBackBuffer.texture)) screen.push_back(u);
        ASSERT_EQ(screen.size(), 1u);
        const D3D11Fake::Upload &u = screen[0];
        EXPECT_EQ(u.rowPitch, c.rowPitch);
        ASSERT_GE(u.firstRow.size(), 3u);
        // Only three bytes are compared, since the fourth is not part of the colour.
        EXPECT_EQ(std::vector<uint8_t>(u.firstRow.begin(), u.firstRow.begin() + 3), c.uploaded);
        // Converted images go through the back end's own block, never the caller's bytes.
        if (c.colorType != 3) {
            EXPECT_NE(g_D3D11SubBackBuffer.convertBlock, nullptr);
        }
    }
    // The last image was destroyed with its loop pass, so the pointer has to be dropped before
    // anything flips again.
    g_GraphicsState.userScreenImage = nullptr;
}
