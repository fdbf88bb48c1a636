// The device of the Direct3D 11 back end and every format decided once per device: the adapter
// list, the set-up of factory, device and main output window, the capabilities the front end reads,
// the depth triples, the 51-role format table, and the colour-format descriptors of the DXGI
// formats the back end uploads, reads back and presents.
#include "MdGfxD3D11.h"

#include "MdGfxD3D11Internal.h"
#include "MdGfxD3D11Wrap.h"

#include "MdGfx.h"
#include "MdGfxDeviceFormats.h"
#include "MdLog.h"

#include <cstring>
#include <string>

// Setup runs one fixed path: factory, adapter list, device, main window, capabilities, and last
// the formats, since choosing them means asking the live device what it supports. Each result
// stays in a global, so later code reads a decision instead of querying again. The format table is
// filled by walking a constant list of rows, each with candidates in order of preference and a
// fallback, which may be the choice of an earlier row. The adapter list is the exception to the
// device order: it can be made before there is a device or even a factory, and it is made once.
D3D11_ADAPTER_LIST g_D3D11Adapters = {};
uint32_t g_D3D11ScreenFormat = MD_DXGI_FORMAT_R8G8B8A8_UNORM;
// Indexed by role. An entry of 0 means that the device has no format for the role.
D3D11_FORMAT_TABLE g_D3D11FormatTable = {};
DEPTH_FORMAT_SET g_D3D11DepthFormats = {};
D3D11_DEVICE_INFO g_D3D11DeviceInfo = {};

// The name is found by position and the macro drops the value, so the lookup holds only while the
// format list runs without gaps from 0. A number past the end gets the name of entry 0 instead of
// reading outside the array.
const char *GetDxgiFormatName(uint32_t format) {
    static const char *const names[] = {
#define ZV_DXGI_FORMAT_NAME(name, value) "DXGI_FORMAT_" #name,
        ZV_DXGI_FORMATS(ZV_DXGI_FORMAT_NAME)
#undef ZV_DXGI_FORMAT_NAME
    };
    return format < sizeof names / sizeof names[0] ? names[format] : names[0];
}

namespace {

// ---- Format choice -------------------------------------------------------------------------------

enum FormatTest { TEST_NONE, TEST_TEXTURE, TEST_RENDER_TARGET, TEST_DEPTH };

// Asks the live device, so it needs one to exist. A failed query counts as unsupported, which
// sends the caller on to its next candidate instead of stopping the setup.
bool Passes(uint32_t format, FormatTest test) {
    uint32_t support = 0;
    if (DeviceCheckFormatSupport_D3D11(format, &support) < 0) return false;
    switch (test) {
    case TEST_TEXTURE: return (support & MD_D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
    case TEST_DEPTH: return (support & MD_D3D11_FORMAT_SUPPORT_DEPTH_STENCIL) != 0;
    case TEST_RENDER_TARGET: {
        // A drawable graph is also sampled as a texture, so both bits must be present. Comparing
        // with the whole mask matters: a test for non-zero would accept a format that has just one
        // of them.
        const uint32_t both = MD_D3D11_FORMAT_SUPPORT_TEXTURE2D | MD_D3D11_FORMAT_SUPPORT_RENDER_TARGET;
        return (support & both) == both;
    }
    default: return true;
    }
}

// How a row of the table logs its choice.
enum RowLog {
    LOG_NONE,
    LOG_NAME,        // the line with the chosen format's name; a missing format logs `missing`
    LOG_BLOCK,       // the line completed by " <name> です" or "使えません"
    LOG_UNAVAILABLE, // the line as it is: the role never has its own format
};

// Role 0 is a real table entry, so "no row" needs a value outside the table's range.
enum : int { NO_INDEX = -1 };

// One role of the table and the way its format is found. The candidates are tried first; if none
// passes, fallbackIndex decides when it is set, and fallback otherwise. A row with TEST_NONE has
// no candidates, so its fallback is simply its fixed format.
struct FormatRow {
    int index;
    FormatTest test;
    uint32_t candidates[4]; // tried in order; 0 ends the list
    uint32_t fallback;      // when none passes (0: the role is missing)
    // A role number, not a position in the row list. The row for that role must stand earlier in
    // the list, because its table entry is read while this row is being chosen; an entry not yet
    // filled would read as 0.
    int fallbackIndex;      // when none passes: the choice of that row instead
    RowLog log;
    // A format string: LOG_NAME and LOG_BLOCK pass it one string argument, LOG_UNAVAILABLE passes
    // none.
    const char *line;
    // Needed for a LOG_NAME row that can end with 0. Rows whose fallback is sure to give a format
    // leave it null.
    const char *missing;
};

#define F(name) MD_DXGI_FORMAT_##name

// In the order of the log. Rows 0..5, 9, 11 and 50 take their format without a test; 19..23 stay
// 0; 49 follows the screen's colour depth.
const FormatRow kFormatRows[] = {
    {6, TEST_TEXTURE, {F(B5G6R5_UNORM), F(B5G5R5A1_UNORM)}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NAME,
     "16bit カラーフォーマットは %s です", nullptr},
    {7, TEST_TEXTURE, {F(B8G8R8X8_UNORM)}, 0, 6, LOG_NAME, "32bit カラーフォーマットは %s です", nullptr},
    {8, TEST_TEXTURE, {F(B4G4R4A4_UNORM)}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NAME,
     "アルファ付き 16bit カラーフォーマットは %s です", nullptr},
    {9, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NAME, "アルファ付き 32bit カラーフォーマットは %s です",
     nullptr},
    {10, TEST_TEXTURE, {F(B5G5R5A1_UNORM)}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NAME,
     "アルファテスト用 16bit カラーフォーマットは %s です", nullptr},
    {11, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NAME, "アルファテスト用 32bit カラーフォーマットは %s です",
     nullptr},
    {0, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
    {1, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
    {2, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
    {3, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
    {4, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
    {5, TEST_NONE, {}, F(R8G8B8A8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
    {12, TEST_TEXTURE, {F(BC1_UNORM)}, 0, 10, LOG_BLOCK, "ＤＸＴ１テクスチャフォーマットは%s", nullptr},
    {13, TEST_NONE, {}, 0, 9, LOG_UNAVAILABLE, "ＤＸＴ２テクスチャフォーマットは使えません", nullptr},
    {14, TEST_TEXTURE, {F(BC2_UNORM)}, 0, 9, LOG_BLOCK, "ＤＸＴ３テクスチャフォーマットは%s", nullptr},
    {15, TEST_NONE, {}, 0, 9, LOG_UNAVAILABLE, "ＤＸＴ４テクスチャフォーマットは使えません", nullptr},
    {16, TEST_TEXTURE, {F(BC3_UNORM)}, 0, 9, LOG_BLOCK, "ＤＸＴ５テクスチャフォーマットは%s", nullptr},
    {17, TEST_TEXTURE, {F(BC7_UNORM)}, 0, 9, LOG_BLOCK, "BC7_UNORM テクスチャフォーマットは%s", nullptr},
    {18, TEST_TEXTURE, {F(BC7_UNORM_SRGB)}, 0, 9, LOG_BLOCK, "BC7_UNORM_SRGB テクスチャフォーマットは%s", nullptr},
    {24, TEST_TEXTURE, {F(R16G16B16A16_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "ABGR 整数 16 ビット型カラーフォーマットは %s です",
     "使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {25, TEST_TEXTURE, {F(R16G16B16A16_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {26, TEST_TEXTURE, {F(R32G32B32A32_FLOAT), F(R16G16B16A16_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {27, TEST_TEXTURE, {F(R8_UNORM), F(R8G8_UNORM), F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {28, TEST_TEXTURE, {F(R16_UNORM), F(R16G16_UNORM), F(R16G16B16A16_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {29, TEST_TEXTURE, {F(R16_FLOAT), F(R16G16_FLOAT), F(R16G16B16A16_FLOAT), F(R32G32B32A32_FLOAT)}, 0, NO_INDEX,
     LOG_NAME, "１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {30, TEST_TEXTURE, {F(R32_FLOAT), F(R32G32_FLOAT), F(R32G32B32A32_FLOAT), F(R16G16B16A16_FLOAT)}, 0, NO_INDEX,
     LOG_NAME, "１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {31, TEST_TEXTURE, {F(R8G8_UNORM), F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {32, TEST_TEXTURE, {F(R16G16_UNORM), F(R16G16B16A16_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {33, TEST_TEXTURE, {F(R16G16_FLOAT), F(R16G16B16A16_FLOAT), F(R32G32B32A32_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {34, TEST_TEXTURE, {F(R32G32_FLOAT), F(R32G32B32A32_FLOAT), F(R16G16B16A16_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    // The drawable roles are render targets: a format that can only be a texture is no choice.
    {35, TEST_RENDER_TARGET, {F(B5G6R5_UNORM), F(B8G8R8X8_UNORM), F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用 16bit カラーフォーマットは %s です", "使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, TEST_RENDER_TARGET, {F(B8G8R8X8_UNORM), F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用 32bit カラーフォーマットは %s です", "使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37, TEST_RENDER_TARGET, {F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38, TEST_RENDER_TARGET, {F(R16G16B16A16_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39, TEST_RENDER_TARGET, {F(R16G16B16A16_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40, TEST_RENDER_TARGET, {F(R32G32B32A32_FLOAT), F(R16G16B16A16_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41, TEST_RENDER_TARGET, {F(R8_UNORM), F(R8G8_UNORM), F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42, TEST_RENDER_TARGET, {F(R16_UNORM), F(R16G16_UNORM), F(R16G16B16A16_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43, TEST_RENDER_TARGET, {F(R16_FLOAT), F(R16G16_FLOAT), F(R16G16B16A16_FLOAT), F(R32G32B32A32_FLOAT)}, 0,
     NO_INDEX, LOG_NAME, "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44, TEST_RENDER_TARGET, {F(R32_FLOAT), F(R32G32_FLOAT), F(R32G32B32A32_FLOAT), F(R16G16B16A16_FLOAT)}, 0,
     NO_INDEX, LOG_NAME, "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45, TEST_RENDER_TARGET, {F(R8G8_UNORM), F(R8G8B8A8_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46, TEST_RENDER_TARGET, {F(R16G16_UNORM), F(R16G16B16A16_UNORM)}, 0, NO_INDEX, LOG_NAME,
     "描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47, TEST_RENDER_TARGET, {F(R16G16_FLOAT), F(R16G16B16A16_FLOAT), F(R32G32B32A32_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48, TEST_RENDER_TARGET, {F(R32G32_FLOAT), F(R32G32B32A32_FLOAT), F(R16G16B16A16_FLOAT)}, 0, NO_INDEX, LOG_NAME,
     "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     "使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {50, TEST_NONE, {}, F(R8_UNORM), NO_INDEX, LOG_NONE, nullptr, nullptr},
};

// Fills one table entry and logs it. For role 7, if B8G8R8X8 fails the texture test, chosen stays
// 0 and fallbackIndex 6 gives table[6], perhaps B5G6R5; the log line then names B5G6R5 as the
// 32-bit format.
void ChooseRow(const FormatRow &row, uint32_t *table) {
    uint32_t chosen = 0;
    for (uint32_t candidate : row.candidates) {
        // A list of four candidates has no closing 0 and ends with the array instead.
        if (candidate == 0) break;
        if (Passes(candidate, row.test)) {
            chosen = candidate;
            break;
        }
    }
    // Taken before the fallback overwrites chosen, because afterwards a format of the role's own
    // and a borrowed one look the same. A row without a test counts as found.
    const bool found = chosen != 0 || row.test == TEST_NONE;
    // fallbackIndex wins over fallback. With neither set the entry becomes 0, the mark of a
    // missing role.
    if (chosen == 0) chosen = row.fallbackIndex != NO_INDEX ? table[row.fallbackIndex] : row.fallback;
    table[row.index] = chosen;
    switch (row.log) {
    // Goes by the final format, not by found, so a fallback is logged by its name like any other
    // choice.
    case LOG_NAME:
        if (chosen != 0) WriteLogFormatUtf8(row.line, GetDxgiFormatName(chosen));
        else WriteLogUtf8(row.missing);
        break;
    // Goes by found. If BC1 fails, table[12] holds the colour format of role 10, yet the log says
    // that the compressed format cannot be used, not that it is that colour format.
    case LOG_BLOCK:
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() stays valid during the call.
        if (found) WriteLogFormatUtf8(row.line, (std::string(" ") + GetDxgiFormatName(chosen) + " です").c_str());
        else WriteLogFormatUtf8(row.line, "使えません");
        break;
    case LOG_UNAVAILABLE: WriteLogFormatUtf8(row.line); break;
    case LOG_NONE: break;
    }
}

#undef F

// ---- Colour-format descriptors -------------------------------------------------------------------

const DEVICE_COLOR_FORMAT_ROW kColorFormatRows[] = {
    MaskFormatRow(MD_DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0),
    MaskFormatRow(MD_DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    MaskFormatRow(MD_DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000),
    MaskFormatRow(MD_DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000u),
    MaskFormatRow(MD_DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0),
    MaskFormatRow(MD_DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u),
    ChannelFormatRow(MD_DXGI_FORMAT_R16G16B16A16_UNORM, 4, 16, 0),
    ChannelFormatRow(MD_DXGI_FORMAT_R16G16B16A16_FLOAT, 4, 16, 1),
    ChannelFormatRow(MD_DXGI_FORMAT_R32G32B32A32_FLOAT, 4, 32, 1),
    ChannelFormatRow(MD_DXGI_FORMAT_R8_UNORM, 1, 8, 0),
    ChannelFormatRow(MD_DXGI_FORMAT_R16_UNORM, 1, 16, 0),
    ChannelFormatRow(MD_DXGI_FORMAT_R16_FLOAT, 1, 16, 1),
    ChannelFormatRow(MD_DXGI_FORMAT_R32_FLOAT, 1, 32, 1),
    ChannelFormatRow(MD_DXGI_FORMAT_R8G8_UNORM, 2, 8, 0),
    ChannelFormatRow(MD_DXGI_FORMAT_R16G16_UNORM, 2, 16, 0),
    ChannelFormatRow(MD_DXGI_FORMAT_R16G16_FLOAT, 2, 16, 1),
    ChannelFormatRow(MD_DXGI_FORMAT_R32G32_FLOAT, 2, 32, 1),
};

// ---- Capabilities --------------------------------------------------------------------------------

// Direct3D 11 is always created at feature level 11_0 or 11_1, which share every limit here.
void SetCapabilities() {
    // The whole record is cleared first, so a capability not named here reads as 0 and nothing is
    // left from an earlier device.
    GRAPHICS_DEVICE_CAPS &c = g_GraphicsState.caps;
    c = GRAPHICS_DEVICE_CAPS{};
    c.blendSubtractSupported = 1;
    c.squareOnly = 0;
    c.halfPixelFree = 1;
    // The largest side of a 2-D texture that Direct3D 11 guarantees at feature level 11_0; the
    // eight render targets below are likewise its limit for simultaneous outputs.
    c.maxTextureSize = 16384;
    c.renderTargetSlots = 8;
    c.colorOrder = 1;
    c.pow2Required = 0;
    c.nonPow2Conditional = 1;
    D3D11_DEVICE_INFO &info = g_D3D11DeviceInfo;
    info.separateAlphaBlend = 1;
    // The largest value a 16-bit index can hold, 65535.
    info.maxVertexIndex = 0xFFFF;
    info.maxTextureHeight = 16384;
    info.minTextureSide = 16384;
    info.maxPrimitiveCount = 0x7FFFFFFF;
}

} // namespace

// Needs the device, because the tests query it. It can run again for a new device: every depth
// triple and the whole table are written anew. colorBits affects entry 49 alone.
void ChooseDeviceFormats_D3D11(int colorBits) {
    g_D3D11ScreenFormat = MD_DXGI_FORMAT_R8G8B8A8_UNORM;
    WriteLogFormatUtf8("画面のフォーマットは %s です", GetDxgiFormatName(g_D3D11ScreenFormat));

    // Slots 0, 1 and 2 serve 16, 24 and 32 bits. The three formats of a slot belong together: that
    // of the texture itself, that of the view shaders read through, and that of the view depth is
    // written through. They must be set or copied as one.
    DEPTH_FORMAT_SET &d = g_D3D11DepthFormats;
    auto setDepth = [&](int i, uint32_t texture, uint32_t view, uint32_t depthView) {
        d.texture[i] = texture;
        d.view[i] = view;
        d.depthView[i] = depthView;
    };
    auto copyDepth = [&](int to, int from) {
        d.texture[to] = d.texture[from];
        d.view[to] = d.view[from];
        d.depthView[to] = d.depthView[from];
    };
    // Taken without a test, since the slots below fall back to it in turn.
    setDepth(0, MD_DXGI_FORMAT_D16_UNORM, MD_DXGI_FORMAT_R16_UNORM, MD_DXGI_FORMAT_D16_UNORM);
    WriteLogFormatUtf8("16bit Zバッファフォーマットは %s です", GetDxgiFormatName(d.depthView[0]));
    // The texture is typeless so that the same memory can carry both a depth view and a readable
    // view; a texture made with the depth format itself would not allow the second.
    if (Passes(MD_DXGI_FORMAT_D24_UNORM_S8_UINT, TEST_DEPTH))
        setDepth(1, MD_DXGI_FORMAT_R24G8_TYPELESS, MD_DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                 MD_DXGI_FORMAT_D24_UNORM_S8_UINT);
    else
        copyDepth(1, 0);
    WriteLogFormatUtf8("24bit Zバッファフォーマットは %s です", GetDxgiFormatName(d.depthView[1]));
    // Falls back to slot 1, not slot 0, to keep the most precision available. If D24 failed as
    // well, slot 1 is already a copy of slot 0, and all three slots end as D16.
    if (Passes(MD_DXGI_FORMAT_D32_FLOAT, TEST_DEPTH))
        setDepth(2, MD_DXGI_FORMAT_R32_TYPELESS, MD_DXGI_FORMAT_R32_FLOAT, MD_DXGI_FORMAT_D32_FLOAT);
    else
        copyDepth(2, 1);
    WriteLogFormatUtf8("32bit Zバッファフォーマットは %s です", GetDxgiFormatName(d.depthView[2]));

    uint32_t *table = g_D3D11FormatTable.formats;
    // Clears the choices made for an earlier device, and gives the roles without a row their 0.
    std::memset(table, 0, sizeof g_D3D11FormatTable.formats);
    for (const FormatRow &row : kFormatRows) ChooseRow(row, table);
    // Must follow the loop, which fills 35 and 36. A depth of 32 takes the 32-bit drawable format;
    // any other value takes the 16-bit one.
    table[49] = colorBits == 32 ? table[36] : table[35];
}

// The descriptors are built on the first call and kept until the program ends. They cover the rows
// above, which hold no block-compressed format.
const COLOR_FORMAT *GetDxgiFormatColorData_D3D11(uint32_t format) {
    static const DeviceColorFormats formats(kColorFormatRows);
    return formats.Find(format);
}

// Lists adapters and their outputs once; later calls return at once. Without a factory it makes a
// temporary one and takes it down again, so it can run before the device setup. If the library or
// the factory fails it returns -1 with made still 0, and a later call tries again.
int EnumerateAdapters_D3D11() {
    D3D11_ADAPTER_LIST &list = g_D3D11Adapters;
    if (list.made) return 0;
    bool madeFactory = false, loadedDxgi = false;
    if (!IsFactoryCreated_D3D11()) {
        // Must be read before the load: it records whether the library was already there, so that
        // the clean-up frees it only if this call brought it in.
        loadedDxgi = g_D3D11.dxgiModule == nullptr;
        if (LoadDxgiLibrary_D3D11(1) < 0) return -1;
        if (CreateFactory_D3D11(1) < 0) {
            if (loadedDxgi) FreeDxgiLibrary_D3D11(1);
            return -1;
        }
        madeFactory = true;
    }
    WriteLogUtf8("IDXGIAdapter を列挙\n");
    list.count = 0;
    // Adapters beyond the array's size are left out without an error.
    while (list.count < D3D11_MAX_ADAPTERS) {
        IDXGIAdapter *adapter = nullptr;
        const uint32_t index = uint32_t(list.count);
        // The newer factory lists the high-performance adapters first, the older one uses the
        // system's order. The same machine can therefore number its adapters differently in the
        // two cases, and an index has meaning only in the order this list was made with.
        const int result = IsFactory6Created_D3D11()
                               ? FactoryEnumAdapterByGpuPreference_D3D11(index, MD_DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                                         &adapter)
                               : FactoryEnumAdapters_D3D11(index, &adapter);
        // The normal end of the list: DXGI reports an index past the last adapter as an error. Any
        // other failure also ends the list here and keeps the adapters found so far.
        if (result < 0 || !adapter) break;
        ADAPTER_RECORD &record = list.adapters[list.count];
        // Sets outputCount to 0, from which the loop over the outputs starts.
        record = ADAPTER_RECORD{};
        AdapterOrViewGetDesc_D3D11(adapter, &record.desc);
        // The shift turns bytes into megabytes: 8589934592 bytes become 8192. The cast matches the
        // %d, which expects an int.
        WriteLogFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", list.count, record.desc.Description,
                            int(record.desc.DedicatedVideoMemory >> 20));
        while (record.outputCount < D3D11_MAX_ADAPTER_OUTPUTS) {
            IDXGIOutput *output = nullptr;
            // As with the adapters, an error marks the end. An adapter without a monitor keeps an
            // outputCount of 0.
            if (AdapterEnumOutputs_D3D11(adapter, uint32_t(record.outputCount), &output) < 0 || !output) break;
            MD_DXGI_OUTPUT_DESC &o = record.outputs[record.outputCount];
            OutputGetDescOrViewGetResource_D3D11(output, &o);
            const MD_RECT &r = o.DesktopCoordinates;
            WriteLogFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", record.outputCount,
                                o.DeviceName, r.left, r.top, r.right, r.bottom);
            // The description has been copied into the record, so the interface is no longer
            // needed. The list holds no COM pointers and stays usable after the factory is gone.
            ReleaseComObject(output);
            ++record.outputCount;
        }
        ReleaseComObject(adapter);
        ++list.count;
    }
    // Undoes just what this call made. The factory goes first, because its code lives in the
    // library that is freed after it.
    if (madeFactory) {
        ReleaseFactory_D3D11();
        if (loadedDxgi) FreeDxgiLibrary_D3D11(1);
    }
    list.made = 1;
    return 0;
}

// Starts by releasing the device objects of an earlier setup, so it can be called again to rebuild
// the device. It returns -1 at the first step that fails, and the steps after that do not run.
int SetUpDeviceAndFormats_D3D11() {
    ReleaseDeviceObjects_D3D11();
    // The order of the tests is the order of the work. With the factory already made, the
    // enumeration uses it instead of a temporary one, and the adapter list is filled by the time
    // the device is created.
    if (CreateFactory_D3D11(1) < 0 || EnumerateAdapters_D3D11() < 0 || CreateDeviceAndContext_D3D11() < 0) return -1;
    const int main = AddOutputWindow_D3D11(g_GraphicsHost.getOutputWindowHandle(), 1);
    if (main < 0) return -1;
    g_D3D11Outputs.mainIndex = main;

    // Applies to full screen with a fit mode set. If no display has been chosen, the monitor
    // rectangle keeps its earlier value.
    if (GfxHostWindowed() == 0 && GetFullScreenFitMode() != 0) {
        EnumerateDisplays_Win();
        if (const DISPLAY_RECORD *display = GetChosenDisplay()) g_GraphicsState.fullScreenMonitorRect = display->monitorRect;
    }
    SetCapabilities();

    D3D11_DEVICE_INFO &info = g_D3D11DeviceInfo;
    const int adapter = g_D3D11.adapterIndex;
    // Clearing first leaves an empty name when the adapter index lies outside the list. It also
    // ends the string: the copy below stops two bytes short, so the last UTF-16 unit stays zero
    // even if the description fills the rest.
    std::memset(info.deviceName, 0, sizeof info.deviceName);
    if (adapter >= 0 && adapter < g_D3D11Adapters.count)
        std::memcpy(info.deviceName, g_D3D11Adapters.adapters[adapter].desc.Description, sizeof info.deviceName - 2);
    WriteLogFormatUtf16(u"Graphics Device:%s", info.deviceName);

    // Comes after the device is created, since each format test asks it.
    ChooseDeviceFormats_D3D11(g_GraphicsState.colorBits);

    // Any level other than 11_1 is logged as 11_0, which is enough because the device is created
    // at one of these two.
    WriteLogFormatUtf8("使用する機能レベル:%s", g_D3D11.featureLevel == MD_D3D_FEATURE_LEVEL_11_1
                                                       ? "D3D_FEATURE_LEVEL_11_1"
                                                       : "D3D_FEATURE_LEVEL_11_0");
    WriteLogFormatUtf8("同時にレンダリングできるバッファの数:%d", g_GraphicsState.caps.renderTargetSlots);
    WriteLogFormatUtf8("最大テクスチャサイズ　幅:%d 高さ:%d", g_GraphicsState.caps.maxTextureSize, info.maxTextureHeight);
    // The result is not used. The call makes the descriptor table now, during setup, instead of at
    // the first lookup.
    GetDxgiFormatColorData_D3D11(MD_DXGI_FORMAT_R8G8B8A8_UNORM);
    return 0;
}
