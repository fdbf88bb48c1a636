// The device of the Direct3D 9 back end and everything decided once per device: the creation with
// its fall-backs to other screen settings, the capabilities the front end reads, the depth formats,
// the 51-role format table, the report in the log, the timing that decides how the screen is read
// back, and the colour-format descriptors of the formats the back end reads and writes pixels of.
#include "MdGfxD3D9Internal.h"

#include "MdGfxD3D9Platform.h"
#include "MdGfxD3D9State.h"
#include "MdGfxD3D9Steps.h"
#include "MdGfxD3D9Wrap.h"

#include "MdChar.h"
#include "MdClock.h"
#include "MdGfx.h"
#include "MdGfxDeviceFormats.h"
#include "MdGfxVSync.h"
#include "MdLog.h"

#include <cstring>
#include <initializer_list>
#include <string>

// Sets up the device in one fixed sequence and leaves the results in two globals that the rest of
// the back end can read. SetUpDevice_D3D9 drops the old device, creates a new one, fetches its
// back buffer, reads the capabilities and only then chooses formats, because each format query
// names the back buffer's format. The format table is filled row by row, and later entries copy
// earlier ones, so the order of rows matters. The reports only write to the log, whereas the
// closing timing also decides a setting.
D3D9_DEVICE_INFO g_D3D9DeviceInfo = {};
D3D9_FORMAT_TABLE g_D3D9FormatTable = {};

namespace {

// Shortens the format constants in the tables below: F(D16) becomes MD_D3DFMT_D16.
#define F(name) MD_D3DFMT_##name

// ---- Colour descriptors --------------------------------------------------------------------------

const DEVICE_COLOR_FORMAT_ROW kColorFormatRows[] = {
    MaskFormatRow(F(R8G8B8), 24, 0xFF0000, 0x00FF00, 0x0000FF, 0),
    MaskFormatRow(F(A8R8G8B8), 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
    MaskFormatRow(F(X8R8G8B8), 32, 0xFF0000, 0xFF00, 0xFF, 0),
    MaskFormatRow(F(R5G6B5), 16, 0xF800, 0x07E0, 0x001F, 0),
    MaskFormatRow(F(X1R5G5B5), 16, 0x7C00, 0x03E0, 0x001F, 0),
    MaskFormatRow(F(A1R5G5B5), 16, 0x7C00, 0x03E0, 0x001F, 0x8000),
    MaskFormatRow(F(A4R4G4B4), 16, 0x0F00, 0x00F0, 0x000F, 0xF000),
    MaskFormatRow(F(R3G3B2), 8, 0xE0, 0x1C, 0x03, 0),
    MaskFormatRow(F(A8R3G3B2), 16, 0xE0, 0x1C, 0x03, 0xFF00),
    MaskFormatRow(F(X4R4G4B4), 16, 0x0F00, 0x00F0, 0x000F, 0),
    MaskFormatRow(F(A2B10G10R10), 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000u),
    MaskFormatRow(F(A8B8G8R8), 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u),
    MaskFormatRow(F(X8B8G8R8), 32, 0xFF, 0xFF00, 0xFF0000, 0),
    MaskFormatRow(F(A2R10G10B10), 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000u),
    ChannelFormatRow(F(G16R16), 2, 16, 0),
    ChannelFormatRow(F(A16B16G16R16), 4, 16, 0),
    ChannelFormatRow(F(L8), 1, 8, 0),
    ChannelFormatRow(F(A8L8), 2, 8, 0), // and V8U8
    ChannelFormatRow(F(L16), 1, 16, 0),
    ChannelFormatRow(F(R16F), 1, 16, 1),
    ChannelFormatRow(F(G16R16F), 2, 16, 1),
    ChannelFormatRow(F(A16B16G16R16F), 4, 16, 1),
    ChannelFormatRow(F(R32F), 1, 32, 1),
    ChannelFormatRow(F(G32R32F), 2, 32, 1),
    ChannelFormatRow(F(A32B32G32R32F), 4, 32, 1),
};

// ---- Format choice -------------------------------------------------------------------------------

bool Usable(uint32_t usage, uint32_t resourceType, uint32_t format) {
    // The answer holds only for this adapter, a hardware device and the current back-buffer
    // format, so it is meaningless until backBufferFormat has been read.
    return Direct3DCheckDeviceFormat_D3D9(g_D3D9.adapter, MD_D3DDEVTYPE_HAL, g_D3D9DeviceInfo.backBufferFormat, usage, resourceType,
                                          format) == MD_D3D_OK;
}
bool TextureUsable(uint32_t format) { return Usable(0, MD_D3DRTYPE_TEXTURE, format); }
bool DepthUsable(uint32_t format) {
    // Two questions are needed: whether the format exists as a depth surface at all, and whether
    // it can be bound together with a render target of the back buffer's format.
    return Usable(MD_D3DUSAGE_DEPTHSTENCIL, MD_D3DRTYPE_SURFACE, format) &&
           Direct3DCheckDepthStencilMatch_D3D9(g_D3D9.adapter, MD_D3DDEVTYPE_HAL, g_D3D9DeviceInfo.backBufferFormat,
                                               g_D3D9DeviceInfo.backBufferFormat, format) == MD_D3D_OK;
}

// Gives an empty string for an unnamed format, so the result can go straight to a %s.
const char *NameOf(uint32_t format) {
    const char *name = GetD3D9FormatName(format);
    return name ? name : "";
}

void ChooseDepthFormats() {
    uint32_t *depth = g_D3D9FormatTable.depth;
    // The 16-bit entry is taken without a query; the other two are tested.
    depth[0] = F(D16);
    WriteLogFormatUtf8("16bit Zバッファフォーマットは %s です", NameOf(depth[0]));
    // Prefers 24 bits of depth, then more precision, and takes D16 untested as the last resort.
    depth[1] = DepthUsable(F(D24X8)) ? F(D24X8) : DepthUsable(F(D32)) ? F(D32) : F(D16);
    WriteLogFormatUtf8("24bit Zバッファフォーマットは %s です", NameOf(depth[1]));
    // The list starts from the deepest format here, so on a device with both, entry 1 is D24X8 and
    // entry 2 is D32.
    for (uint32_t candidate : {F(D32), F(D24X8), F(D16)}) {
        if (DepthUsable(candidate)) {
            depth[2] = candidate;
            break;
        }
    }
    WriteLogFormatUtf8("32bit Zバッファフォーマットは %s です", NameOf(depth[2]));
}

// Selects the usage a candidate is queried with; both tests ask about a texture resource.
enum Test { TEST_TEXTURE, TEST_RENDER_TARGET };

// How a row logs its choice.
enum RowLog {
    // Each kind fills the single %s of the row's line, so a line must be worded for the kind its
    // row carries.
    LOG_NAME,  // the line with the chosen format's name
    LOG_BLOCK, // the line completed by "<name> です" or "使えません"
};

// Marks a row without a fallback; it must never be used as a table index.
enum : int { NO_ROW = -1 };

// One format decision as data: what to try, what to do when nothing fits, and what to log.
// ChooseRow reads it and writes one entry of the format table.
struct FormatRow {
    int index;
    Test test;
    // A row with four candidates has no ending zero; the loop over the array stops it.
    uint32_t candidates[4]; // tried in order; 0 ends the list
    // The row named here must come earlier in the table, since its chosen format is copied as it
    // stands at that moment.
    int fallbackRow;        // when none is usable: that row's format (NO_ROW: 0)
    // Only rows 6, 8, 9, 10 and 11 set this. Row 7 needs no such flag because it falls back to row
    // 6, which has succeeded by then.
    int fatal;              // when none is usable: the set-up fails
    RowLog log;
    const char *line;
    // Null in the rows that have a fallback, since those return before this text would be logged.
    const char16_t *missing;
};

// Rows 6 to 11, 12 to 16 and 24 to 48 in the order of the log; row 35's candidates follow the back
// buffer and stand here for a back buffer of R5G6B5.
const FormatRow kFormatRows[] = {
    {6, TEST_TEXTURE, {F(R5G6B5), F(X1R5G5B5)}, NO_ROW, 1, LOG_NAME, "16bit カラーフォーマットは %s です",
     u"使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
    {7, TEST_TEXTURE, {F(X8R8G8B8)}, 6, 0, LOG_NAME, "32bit カラーフォーマットは %s です", nullptr},
    {8, TEST_TEXTURE, {F(A4R4G4B4), F(A8R8G8B8)}, NO_ROW, 1, LOG_NAME, "アルファ付き 16bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {9, TEST_TEXTURE, {F(A8R8G8B8), F(A4R4G4B4)}, NO_ROW, 1, LOG_NAME, "アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {10, TEST_TEXTURE, {F(A1R5G5B5), F(A8R8G8B8), F(A4R4G4B4)}, NO_ROW, 1, LOG_NAME,
     "アルファテスト用 16bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {11, TEST_TEXTURE, {F(A8R8G8B8), F(A1R5G5B5), F(A4R4G4B4)}, NO_ROW, 1, LOG_NAME,
     "アルファテスト用 32bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
    {12, TEST_TEXTURE, {F(DXT1)}, 10, 0, LOG_BLOCK, "ＤＸＴ１テクスチャフォーマットは%s", nullptr},
    {13, TEST_TEXTURE, {F(DXT2)}, 9, 0, LOG_BLOCK, "ＤＸＴ２テクスチャフォーマットは%s", nullptr},
    {14, TEST_TEXTURE, {F(DXT3)}, 9, 0, LOG_BLOCK, "ＤＸＴ３テクスチャフォーマットは%s", nullptr},
    {15, TEST_TEXTURE, {F(DXT4)}, 9, 0, LOG_BLOCK, "ＤＸＴ４テクスチャフォーマットは%s", nullptr},
    {16, TEST_TEXTURE, {F(DXT5)}, 9, 0, LOG_BLOCK, "ＤＸＴ５テクスチャフォーマットは%s", nullptr},
    {24, TEST_TEXTURE, {F(A16B16G16R16)}, NO_ROW, 0, LOG_NAME, "ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {25, TEST_TEXTURE, {F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {26, TEST_TEXTURE, {F(A32B32G32R32F), F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {27, TEST_TEXTURE, {F(A8R8G8B8)}, NO_ROW, 0, LOG_NAME, "１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {28, TEST_TEXTURE, {F(G16R16), F(A16B16G16R16)}, NO_ROW, 0, LOG_NAME,
     "１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {29, TEST_TEXTURE, {F(R16F), F(G16R16F), F(A16B16G16R16F), F(A32B32G32R32F)}, NO_ROW, 0, LOG_NAME,
     "１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {30, TEST_TEXTURE, {F(R32F), F(G32R32F), F(A32B32G32R32F), F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {31, TEST_TEXTURE, {F(A8R8G8B8)}, NO_ROW, 0, LOG_NAME, "２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {32, TEST_TEXTURE, {F(G16R16), F(A16B16G16R16)}, NO_ROW, 0, LOG_NAME,
     "２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {33, TEST_TEXTURE, {F(G16R16F), F(A16B16G16R16F), F(A32B32G32R32F)}, NO_ROW, 0, LOG_NAME,
     "２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {34, TEST_TEXTURE, {F(G32R32F), F(A32B32G32R32F), F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {35, TEST_RENDER_TARGET, {F(R5G6B5), F(X1R5G5B5), F(X8R8G8B8)}, NO_ROW, 0, LOG_NAME,
     "描画用 16bit カラーフォーマットは %s です", u"使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
    {36, TEST_RENDER_TARGET, {F(X8R8G8B8), F(R5G6B5), F(X1R5G5B5)}, NO_ROW, 0, LOG_NAME,
     "描画用 32bit カラーフォーマットは %s です", u"使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
    {37, TEST_RENDER_TARGET, {F(A8R8G8B8), F(A4R4G4B4)}, NO_ROW, 0, LOG_NAME,
     "描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
    {38, TEST_RENDER_TARGET, {F(A16B16G16R16)}, NO_ROW, 0, LOG_NAME,
     "描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {39, TEST_RENDER_TARGET, {F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {40, TEST_RENDER_TARGET, {F(A32B32G32R32F), F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {41, TEST_RENDER_TARGET, {F(L8), F(A8L8), F(A8R8G8B8)}, NO_ROW, 0, LOG_NAME,
     "描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {42, TEST_RENDER_TARGET, {F(L16), F(G16R16), F(A16B16G16R16)}, NO_ROW, 0, LOG_NAME,
     "描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {43, TEST_RENDER_TARGET, {F(R16F), F(G16R16F), F(A16B16G16R16F), F(A32B32G32R32F)}, NO_ROW, 0, LOG_NAME,
     "描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {44, TEST_RENDER_TARGET, {F(R32F), F(G32R32F), F(A32B32G32R32F), F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {45, TEST_RENDER_TARGET, {F(A8L8), F(A8R8G8B8)}, NO_ROW, 0, LOG_NAME,
     "描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {46, TEST_RENDER_TARGET, {F(G16R16), F(A16B16G16R16)}, NO_ROW, 0, LOG_NAME,
     "描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {47, TEST_RENDER_TARGET, {F(G16R16F), F(A16B16G16R16F), F(A32B32G32R32F)}, NO_ROW, 0, LOG_NAME,
     "描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {48, TEST_RENDER_TARGET, {F(G32R32F), F(A32B32G32R32F), F(A16B16G16R16F)}, NO_ROW, 0, LOG_NAME,
     "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
};

// The drawable rows name X1R5G5B5 by its older name.
const char *RowName(int index, uint32_t format) {
    if ((index == 35 || index == 36) && format == F(X1R5G5B5)) return "D3DFMT_R5G5B5";
    return NameOf(format);
}

// Chooses the row's format and logs it; -1 when the row is required and nothing is usable.
int ChooseRow(const FormatRow &row, uint32_t *table) {
    // Works on a copy because the table is constant and row 35 may need its candidates reordered.
    FormatRow r = row;
    // Any back buffer other than R5G6B5 puts X1R5G5B5 first and R5G6B5 second; the third
    // candidate, X8R8G8B8, keeps its place.
    if (r.index == 35 && g_D3D9DeviceInfo.backBufferFormat != F(R5G6B5)) {
        r.candidates[0] = F(X1R5G5B5);
        r.candidates[1] = F(R5G6B5);
    }
    uint32_t chosen = 0;
    for (uint32_t candidate : r.candidates) {
        if (candidate == 0) break;
        if (r.test == TEST_TEXTURE ? TextureUsable(candidate) : Usable(MD_D3DUSAGE_RENDERTARGET,
                                                                       MD_D3DRTYPE_TEXTURE, candidate)) {
            chosen = candidate;
            break;
        }
    }
    // Block rows never fail: an unusable one takes an uncompressed format with alpha. If DXT1 is
    // refused, entry 12 gets the format of row 10 and the log says it cannot be used. These rows
    // must all name a fallback, as the index is not checked here.
    if (r.log == LOG_BLOCK) {
        table[r.index] = chosen ? chosen : table[r.fallbackRow];
        WriteLogFormatUtf8(r.line, chosen ? (std::string(NameOf(chosen)) + " です").c_str() : "使えません");
        return 0;
    }
    // Reached by row 7 when X8R8G8B8 is refused: it takes row 6's 16-bit format and logs that
    // name, so a 32-bit request still gets a texture format.
    if (chosen == 0 && r.fallbackRow != NO_ROW) {
        table[r.index] = table[r.fallbackRow];
        WriteLogFormatUtf8(r.line, RowName(r.fallbackRow, table[r.index]));
        return 0;
    }
    // Stores 0 when nothing was usable, so a reader of the table must take 0 as "this format is
    // not available".
    table[r.index] = chosen;
    if (chosen) {
        WriteLogFormatUtf8(r.line, RowName(r.index, chosen));
        return 0;
    }
    WriteLogUtf16(r.missing);
    return r.fatal ? -1 : 0;
}

int ChooseImageFormats() {
    uint32_t *t = g_D3D9FormatTable.formats;
    // The first six table rows are 6 to 11, the basic texture formats, and they include every row
    // that can stop the set-up. They come first because the entries filled next and the block rows
    // copy from them.
    for (int i = 0; i < 6; ++i) {
        if (ChooseRow(kFormatRows[i], t) < 0) return -1;
    }
    // This is the screen's colour depth, not the depth buffer's.
    const bool depth16 = g_GraphicsState.colorBits == 16;
    // Entries 0 to 5 are pairs that follow the screen's colour depth: plain, with alpha, and for
    // alpha testing. On a 16-bit screen they take rows 6, 8 and 10, otherwise rows 7, 9 and 11.
    t[0] = t[1] = depth16 ? t[6] : t[7];
    t[2] = t[3] = depth16 ? t[8] : t[9];
    t[4] = t[5] = depth16 ? t[10] : t[11];
    for (size_t i = 6; i < sizeof kFormatRows / sizeof kFormatRows[0]; ++i) {
        // The result is ignored because none of these rows is marked fatal; a missing format just
        // leaves 0.
        ChooseRow(kFormatRows[i], t);
        if (kFormatRows[i].index == 16) t[17] = t[18] = t[9]; // the block formats this interface lacks
    }
    const bool depth32 = g_GraphicsState.colorBits == 32;
    // Filled after the loop because rows 35 and 36 are chosen inside it. On a 32-bit screen entry
    // 49 is the drawable row 36 and entry 50 the alpha-test row 11.
    t[49] = depth32 ? t[36] : t[35];
    t[50] = depth32 ? t[11] : t[10];
    return 0;
}

// ---- Capabilities and the report -----------------------------------------------------------------

void ReadCapabilities() {
    const MD_D3DCAPS9 &c = g_D3D9DeviceInfo.caps;
    GRAPHICS_DEVICE_CAPS &caps = g_GraphicsState.caps;
    g_D3D9DeviceInfo.textureStageCount = int32_t(c.MaxTextureBlendStages);
    // Capped at 8 whatever the driver claims.
    caps.renderTargetSlots = c.NumSimultaneousRTs > 8 ? 8 : int32_t(c.NumSimultaneousRTs);
    caps.colorOrder = 1;
    caps.halfPixelFree = 0;
    g_D3D9DeviceInfo.movieGraphFlag = 1;
    g_D3D9DeviceInfo.tempRegisterUsable = (c.PrimitiveMiscCaps & MD_D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
    // The low word of a shader version holds major and minor, so 3.0 reads as 0x300; the high word
    // marks the shader type and has to be masked off before comparing.
    const uint32_t vs = c.VertexShaderVersion & 0xFFFF, ps = c.PixelShaderVersion & 0xFFFF;
    g_D3D9DeviceInfo.vs20 = vs >= 0x200;
    g_D3D9DeviceInfo.ps20 = ps >= 0x200;
    g_D3D9DeviceInfo.vs30 = vs >= 0x300;
    g_D3D9DeviceInfo.ps30 = ps >= 0x300;
    // Direct3D 9 requires shader model 3.0 vertex and pixel shaders to be used together, so a
    // device with only one of them counts as having neither.
    if (!(g_D3D9DeviceInfo.vs30 && g_D3D9DeviceInfo.ps30)) g_D3D9DeviceInfo.vs30 = g_D3D9DeviceInfo.ps30 = 0;
    g_D3D9DeviceInfo.blendOpNative = (c.PrimitiveMiscCaps & MD_D3DPMISCCAPS_BLENDOP) ? 1 : 0;
    caps.blendSubtractSupported = g_D3D9DeviceInfo.blendOpNative;
    g_D3D9DeviceInfo.separateAlphaBlend = (c.PrimitiveMiscCaps & MD_D3DPMISCCAPS_SEPARATEALPHABLEND) ? 1 : 0;
    // With both the power-of-two flag and the conditional flag set, Direct3D 9 allows other sizes
    // under restrictions such as clamped addressing and no mipmaps, so the two must be read
    // together.
    caps.pow2Required = (c.TextureCaps & MD_D3DPTEXTURECAPS_POW2) ? 1 : 0;
    caps.squareOnly = (c.TextureCaps & MD_D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0;
    caps.nonPow2Conditional = (c.TextureCaps & MD_D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
    g_D3D9DeviceInfo.maxTextureWidth = int32_t(c.MaxTextureWidth);
    g_D3D9DeviceInfo.maxTextureHeight = int32_t(c.MaxTextureHeight);
    // One limit that holds for both directions: 4096 x 2048 gives 2048.
    g_D3D9DeviceInfo.minTextureSide = g_D3D9DeviceInfo.maxTextureWidth < g_D3D9DeviceInfo.maxTextureHeight ? g_D3D9DeviceInfo.maxTextureWidth : g_D3D9DeviceInfo.maxTextureHeight;
    caps.maxTextureSize = g_D3D9DeviceInfo.minTextureSide;
    g_D3D9DeviceInfo.maxPrimitiveCount = int32_t(c.MaxPrimitiveCount);
    g_D3D9DeviceInfo.maxVertexIndex = int32_t(c.MaxVertexIndex);
}

void ReportDriver() {
    MD_D3DADAPTER_IDENTIFIER9 id = {};
    Direct3DGetAdapterIdentifier_D3D9(0, 0, &id);
    // The last byte of each fixed array is forced to zero, so the conversions below find an end
    // even if the driver filled the whole array.
    id.Driver[sizeof id.Driver - 1] = 0;
    id.Description[sizeof id.Description - 1] = 0;
    // The names are converted to the character code in use before they are stored, and the log
    // line prints the converted copies.
    const int format = GetCurrentCharCodeFormat();
    ConvertStringCharCode(id.Driver, -1, CHAR_CODE_FORMAT_ASCII, g_D3D9DeviceInfo.driverName, sizeof g_D3D9DeviceInfo.driverName, format);
    ConvertStringCharCode(id.Description, -1, CHAR_CODE_FORMAT_ASCII, g_D3D9DeviceInfo.description, sizeof g_D3D9DeviceInfo.description, format);
    WriteLogFormatText("Driver:%s  Description:%s", g_D3D9DeviceInfo.driverName, g_D3D9DeviceInfo.description);
}

void ReportScreenFormat() {
    const uint32_t f = g_D3D9DeviceInfo.backBufferFormat;
    // An unexpected format does not stop the set-up: its number is logged, then the usual line
    // follows with an empty name.
    const bool known = f == F(X8R8G8B8) || f == F(R5G6B5) || f == F(X1R5G5B5);
    if (!known) WriteLogFormatUtf8("バックバッファが対応していないフォーマット %d です", int(f));
    WriteLogFormatUtf8("画面のフォーマットは %s です", known ? NameOf(f) : "");
}

void ReportVertexTextureFetch() {
    static const struct {
        uint32_t format;
        const char16_t *yes, *no;
    } kFormats[] = {
        {F(A8R8G8B8), u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {F(X8R8G8B8), u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {F(R5G6B5), u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {F(A1R5G5B5), u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {F(X1R5G5B5), u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
    };
    // Only logged; no answer is stored, so this cannot change how anything is drawn.
    for (const auto &f : kFormats)
        WriteLogUtf16(Usable(MD_D3DUSAGE_QUERY_VERTEXTEXTURE, MD_D3DRTYPE_TEXTURE, f.format) ? f.yes : f.no);
}

void ReportCapabilities() {
    const MD_D3DCAPS9 &c = g_D3D9DeviceInfo.caps;
    WriteLogFormatUtf8("一度に描画できるプリミティブの最大数:%d", g_D3D9DeviceInfo.maxPrimitiveCount);
    WriteLogFormatUtf8("対応している最大頂点インデックス:%d", g_D3D9DeviceInfo.maxVertexIndex);
    WriteLogFormatUtf8("同時にレンダリングできるバッファの数:%d", g_GraphicsState.caps.renderTargetSlots);
    WriteLogFormatUtf8("最大テクスチャサイズ　幅:%d 高さ:%d", g_D3D9DeviceInfo.maxTextureWidth, g_D3D9DeviceInfo.maxTextureHeight);
    WriteLogFormatUtf8("テクスチャステージテンポラリレジスタ：%s", g_D3D9DeviceInfo.tempRegisterUsable ? "使用可" : "使用不可");
    WriteLogFormatUtf8("減算合成のハードウェア対応：%s", g_D3D9DeviceInfo.blendOpNative ? "ネイティブ" : "エミュレート");
    // With hardware vertex processing the device's own capabilities give the hardware version.
    // Otherwise they describe the software vertex shaders, and the hardware's version comes from
    // the value kept for the adapter.
    if (g_D3D9.hardwareVertexProcessing) {
        WriteLogFormatUtf8("ハードウェア頂点シェーダーバージョンコード：%x", unsigned(c.VertexShaderVersion & 0xFFFF));
        WriteLogFormatUtf8("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
    } else {
        WriteLogFormatUtf8("ハードウェア頂点シェーダーバージョンコード：%x",
                           unsigned(g_D3D9.adapterVertexShaderVersion & 0xFFFF));
        WriteLogFormatUtf8("エミュレーション頂点シェーダーバージョンコード：%x", unsigned(c.VertexShaderVersion & 0xFFFF));
    }
    WriteLogFormatUtf8("ピクセルシェーダーバージョンコード：%x", unsigned(c.PixelShaderVersion & 0xFFFF));
}

// ---- The back-buffer lock timing -----------------------------------------------------------------

constexpr uint64_t kNoTime = ~uint64_t(0);

// S rows of the locked source into the locked destination.
void CopyRows(const MD_D3DLOCKED_RECT &from, const MD_D3DLOCKED_RECT &to, int side, int bytesPerPixel) {
    // Copied row by row because the pitches of the two surfaces may differ from each other and
    // from the row's width in bytes.
    for (int y = 0; y < side; ++y)
        std::memcpy(static_cast<uint8_t *>(to.pBits) + ptrdiff_t(y) * to.Pitch,
                    static_cast<const uint8_t *>(from.pBits) + ptrdiff_t(y) * from.Pitch,
                    size_t(side) * size_t(bytesPerPixel));
}

// One pass: the direct and the indirect copy of the square into a system-memory surface. A step
// that fails leaves both times unmeasured: a counter value is never taken for a time.
void TimeOnePass(int side, int bytesPerPixel, uint64_t *direct, uint64_t *indirect) {
    *direct = *indirect = kNoTime;
    const uint32_t format = g_D3D9DeviceInfo.backBufferFormat;
    const MD_RECT square = {0, 0, side, side};
    IDirect3DSurface9 *a = nullptr, *r = nullptr, *b = nullptr;
    MD_D3DLOCKED_RECT lockedA = {}, locked = {};
    bool aLocked = false;
    uint64_t directTime = kNoTime, indirectTime = kNoTime;
    do {
        // The destination is created and locked before the clock starts, so neither measurement
        // includes it.
        if (DeviceCreateOffscreenPlainSurfaceDirect_D3D9(side, side, format, MD_D3DPOOL_SYSTEMMEM, &a) != MD_D3D_OK ||
            !a)
            break;
        if (SurfaceLockRectDirect_D3D9(a, &lockedA, &square, MD_D3DLOCK_READONLY) != MD_D3D_OK) break;
        aLocked = true;
        uint64_t start = GetPerformanceTicks();
        // A device that does not let its back buffer be locked leaves here, before the indirect
        // way is tried.
        if (SurfaceLockRectDirect_D3D9(g_D3D9DeviceInfo.backBuffer, &locked, &square, MD_D3DLOCK_READONLY) != MD_D3D_OK) break;
        CopyRows(locked, lockedA, side, bytesPerPixel);
        SurfaceUnlockRectDirect_D3D9(g_D3D9DeviceInfo.backBuffer);
        // Kept in a local until the second copy has succeeded too, so a half-finished pass never
        // hands out one time without the other.
        directTime = GetPerformanceTicks() - start;

        // The indirect time includes creating and releasing both temporary surfaces, so it is the
        // full cost of a read that has to make them each time.
        start = GetPerformanceTicks();
        if (DeviceCreateRenderTargetDirect_D3D9(side, side, format, MD_D3DMULTISAMPLE_NONE, 0, 0, &r) != MD_D3D_OK ||
            !r)
            break;
        if (DeviceCreateOffscreenPlainSurfaceDirect_D3D9(side, side, format, MD_D3DPOOL_SYSTEMMEM, &b) != MD_D3D_OK ||
            !b)
            break;
        // GetRenderTargetData needs a source render target that matches its destination in size
        // and format, hence the copy of the square into a temporary one first.
        if (DeviceStretchRect_D3D9(g_D3D9DeviceInfo.backBuffer, &square, r, nullptr, MD_D3DTEXF_NONE) != MD_D3D_OK) break;
        if (DeviceGetRenderTargetData_D3D9(r, b) != MD_D3D_OK) break;
        if (SurfaceLockRectDirect_D3D9(b, &locked, nullptr, MD_D3DLOCK_READONLY) != MD_D3D_OK) break;
        CopyRows(locked, lockedA, side, bytesPerPixel);
        SurfaceUnlockRectDirect_D3D9(b);
        ReleaseObject_D3D9(r, 0);
        ReleaseObject_D3D9(b, 0);
        // Cleared so that the releases after the loop, which also serve the early exits, do not
        // give up the same references twice.
        r = b = nullptr;
        indirectTime = GetPerformanceTicks() - start;
        *direct = directTime;
        *indirect = indirectTime;
    } while (false);
    if (aLocked) SurfaceUnlockRectDirect_D3D9(a);
    ReleaseObject_D3D9(b, 0);
    ReleaseObject_D3D9(r, 0);
    ReleaseObject_D3D9(a, 0);
}

void TimeBackBufferLock() {
    // Starts at 0, so each early return below leaves the lock switched off.
    g_D3D9DeviceInfo.backBufferLockUsable = 0;
    // Direct3D 9 does not allow a multisampled back buffer to be locked, so there is nothing to
    // time.
    if (g_GraphicsState.screenSampleCount != 0) {
        WriteLogUtf16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    // Halved until the square fits the screen in both directions: 640 x 200 gives 128. It never
    // falls below 1.
    int side = 256;
    while (side > 1 && (side > width || side > height)) side /= 2;
    const COLOR_FORMAT *color = GetFormatColorData_D3D9(g_D3D9DeviceInfo.backBufferFormat);
    uint64_t direct = kNoTime, indirect = kNoTime;
    if (color && g_D3D9DeviceInfo.backBuffer) {
        // Each pass overwrites the times of the one before, so the third decides alone. If it
        // fails, both are unmeasured even when earlier passes worked.
        for (int pass = 0; pass < 3; ++pass) TimeOnePass(side, color->bytesPerPixel, &direct, &indirect);
    }
    // Also taken when the back-buffer format has no colour descriptor or there is no back buffer,
    // as no pass has run then.
    if (direct == kNoTime || indirect == kNoTime) {
        WriteLogUtf16(u"バックバッファはロックできません\n");
        return;
    }
    WriteLogFormatUtf8("バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                       int(ConvertTicksToNanoseconds(direct)), int(ConvertTicksToNanoseconds(indirect)));
    // Compares raw ticks of the same counter. The lock must be strictly faster: equal times keep
    // the indirect way.
    if (direct < indirect) {
        g_D3D9DeviceInfo.backBufferLockUsable = 1;
        WriteLogUtf16(u"バックバッファロックを使用します\n");
    } else {
        WriteLogUtf16(u"バックバッファロックを使用しません\n");
    }
}

} // namespace

// The shader model of the adapter as the Direct3D object reports it: 300 when both shader versions
// are 3.0 or more, 200 when one of them is 2.0 or more, else 0.
int AdapterShaderModel_D3D9() {
    // Asks the Direct3D object rather than a device, so it can be called before a device exists,
    // as the set-up below does.
    if (!IsDirect3D9Created_D3D9()) return 0;
    MD_D3DCAPS9 caps = {};
    // A failed query counts as no shader support.
    if (Direct3DGetDeviceCaps_D3D9(g_D3D9.adapter, MD_D3DDEVTYPE_HAL, &caps) != MD_D3D_OK) return 0;
    const uint32_t vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    if (vs >= 0x300 && ps >= 0x300) return 300;
    // Either shader version is enough here: vertex 3.0 with pixel 2.0 gives 200, and so does
    // vertex 0 with pixel 2.0.
    return vs >= 0x200 || ps >= 0x200 ? 200 : 0;
}

const COLOR_FORMAT *GetFormatColorData_D3D9(uint32_t format) {
    // Built from the rows on the first call and shared by all later ones.
    static const DeviceColorFormats formats(kColorFormatRows);
    // V8U8 has no row of its own and is looked up through A8L8, so the result describes A8L8's
    // channels.
    if (format == F(V8U8)) format = F(A8L8); // two 8-bit channels as well
    return formats.Find(format);
}

int SetUpDevice_D3D9() {
    if (!IsDirect3D9Created_D3D9()) return -1;
    // The old device goes first, and the scene flag is cleared because a scene belongs to the
    // device it was begun on.
    ReleaseDeviceObject_D3D9();
    g_D3D9State.inScene = 0;
    // The adapter decides whether multisampling can be had (the device is gone at this point).
    g_D3D9.adapter = g_GraphicsState.displaySelected ? uint32_t(g_GraphicsState.selectedDisplay) : MD_D3DADAPTER_DEFAULT;
    if (AdapterShaderModel_D3D9() < 200) g_GraphicsState.screenSampleCount = g_GraphicsState.screenSampleQuality = 0;
    // The front end's count of 0 or 1 means no multisampling, and Direct3D 11 writes back 1 for a
    // screen without it; to Direct3D 9 a type of 1 is D3DMULTISAMPLE_NONMASKABLE, which would make
    // the sub back buffer and the depth surface multisampled after a Direct3D 11 start.
    if (g_GraphicsState.screenSampleCount < 2) g_GraphicsState.screenSampleCount = g_GraphicsState.screenSampleQuality = 0;

    // Remembered before the fall-backs overwrite them, so the request can be put back if all of
    // them fail.
    const int askedWidth = g_GraphicsState.screenWidth, askedHeight = g_GraphicsState.screenHeight, askedBits = g_GraphicsState.colorBits;
    int result = CreateDirect3DDevice_D3D9();
    // A result of -2 ends the set-up at once, here and in the loop below; only other negative
    // results lead to another screen setting.
    if (result == -2) return -2;
    // The changes add up: first 32-bit colour at the asked size, then 800 x 600, then 1024 x 768,
    // both still in 32-bit colour. The loop ends at the first success.
    for (int fallBack = 0; result < 0 && fallBack < 3; ++fallBack) {
        if (fallBack == 0) {
            g_GraphicsState.colorBits = 32;
            // The screen format of the memory images has to change along with colorBits; the
            // restoring branch below sets both again for the same reason.
            MemImgSetScreenFormat(1);
        } else if (fallBack == 1) {
            SetMainScreenSize(800, 600);
        } else {
            SetMainScreenSize(1024, 768);
        }
        result = CreateDirect3DDevice_D3D9();
        if (result == -2) return -2;
    }
    if (result < 0) {
        // The software renderer comes next: it takes the screen the game asked for.
        SetMainScreenSize(askedWidth, askedHeight);
        g_GraphicsState.colorBits = askedBits;
        MemImgSetScreenFormat(askedBits == 32 ? 1 : 0);
        return -1;
    }

    CalibrateVSyncPeriod_Win();
    // Records of bound objects refer to the previous device and would make bindings on the new one
    // look already done.
    ForgetBoundObjects_D3D9();
    // The global holds a reference of its own, which has to be given up before GetBackBuffer
    // stores a new one.
    if (g_D3D9DeviceInfo.backBuffer) ReleaseObject_D3D9(g_D3D9DeviceInfo.backBuffer, 0);
    g_D3D9DeviceInfo.backBuffer = nullptr;
    DeviceGetBackBuffer_D3D9(0, 0, MD_D3DBACKBUFFER_TYPE_MONO, &g_D3D9DeviceInfo.backBuffer);
    // A new Direct3D 9 device starts with its back buffer as render target 0, and the recorded
    // state is made to agree.
    g_D3D9DeviceState.renderTargets[0] = g_D3D9DeviceInfo.backBuffer;
    WriteLogUtf16(u"成功\n");
    // The monitor's rectangle is only needed in full screen with a fit mode set; if the query
    // fails, the earlier rectangle stays.
    if (GfxHostWindowed() == 0 && GetFullScreenFitMode() != 0) {
        MD_RECT monitor;
        if (D3D9Platform().getMonitorRect(Direct3DGetAdapterMonitor_D3D9(g_D3D9.adapter), &monitor) == 0)
            g_GraphicsState.fullScreenMonitorRect = monitor;
    }
    // Cleared first, so a failed query reads as a device without optional features instead of
    // keeping the last device's answers.
    g_D3D9DeviceInfo.caps = MD_D3DCAPS9{};
    DeviceGetDeviceCaps_D3D9(&g_D3D9DeviceInfo.caps);
    // A reported size of 0 would leave no usable texture size, so 256 stands in; this must happen
    // before ReadCapabilities copies the limits.
    if (g_D3D9DeviceInfo.caps.MaxTextureWidth == 0) g_D3D9DeviceInfo.caps.MaxTextureWidth = 256;
    if (g_D3D9DeviceInfo.caps.MaxTextureHeight == 0) g_D3D9DeviceInfo.caps.MaxTextureHeight = 256;
    ReadCapabilities();
    ReportDriver();

    MD_D3DSURFACE_DESC desc = {};
    if (g_D3D9DeviceInfo.backBuffer) SurfaceGetDesc_D3D9(g_D3D9DeviceInfo.backBuffer, &desc);
    // All format choices and the timing below depend on this value. Without a back buffer it is 0,
    // from the cleared descriptor.
    g_D3D9DeviceInfo.backBufferFormat = desc.Format;
    ReportScreenFormat();
    ChooseDepthFormats();
    // Fails only when one of the required texture formats is missing. The device has been created
    // by then and is not released here.
    if (ChooseImageFormats() < 0) return -1;
    ReportVertexTextureFetch();
    ReportCapabilities();
    // Comes last because it needs the back buffer, its format and the final screen size; it does
    // not affect the result of the set-up.
    TimeBackBufferLock();
    return 0;
}
