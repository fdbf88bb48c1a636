// GDI halves of the bitmap conversions: DIB sections through the layer's Win32 function table.
#include "MdBitmapConvert.h"

#include "MdLog.h"
#include "MdMemory.h"
#include "Windows/MdWinAPI.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Converts bitmaps by letting GDI draw them into a DIB section whose layout is chosen here. Both
// entry points follow one path: create a memory DC, create a top-down section, select it, draw
// through DrawBits, then select the old object back and delete the DC. ConvertBitmapThroughGdi
// copies the drawn rows into the image's own memory and deletes the section, while CreateDIBGraph
// hands the section itself to its caller. EnsureWinApiTable_Win runs before either of them uses
// g_WinApi.
static_assert(sizeof(MD_BITMAPINFOHEADER) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER layout");
static_assert(offsetof(MD_BITMAPINFOHEADER, compression) == offsetof(BITMAPINFOHEADER, biCompression), "layout");
static_assert(offsetof(MD_BITMAPINFO, colors) == offsetof(BITMAPINFO, bmiColors), "BITMAPINFO layout");

namespace {

constexpr const char *kTag = "MdBaseImageWin";

// The cast relies on the layout assertions above; a change to the layer's header structs has to
// keep them true.
const BITMAPINFO *AsInfo(const MD_BITMAPINFO *info) { return reinterpret_cast<const BITMAPINFO *>(info); }

// A negative height marks rows stored top down, so only the magnitude is a row count.
int AbsoluteHeight(const MD_BITMAPINFOHEADER &h) { return h.height < 0 ? -h.height : h.height; }

// Draws the bitmap into the selected DIB section at (0, 0), mirrored left to right when asked. The
// rows GDI drew (0 when it could not draw the bitmap).
int DrawBits(HDC dc, const MD_BITMAPINFO *info, const void *bits, int mirror) {
    const int width = info->header.width, height = AbsoluteHeight(info->header);
    // Starting at the last source column with a negative source width makes GDI read each row
    // backwards.
    if (mirror)
        return g_WinApi.StretchDIBits(dc, 0, 0, width, height, width - 1, 0, -width, height, bits, AsInfo(info),
                                      DIB_RGB_COLORS, SRCCOPY);
    return g_WinApi.SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, AsInfo(info),
                                      DIB_RGB_COLORS);
}

} // namespace

// Returns 1 on success and -1 on failure. The caller sets the image's width and height beforehand,
// since they size the target; pixels, pitch and colour format are filled in here.
int ConvertBitmapThroughGdi(const MD_BITMAPINFO *info, const void *bits, BASEIMAGE *image) {
    EnsureWinApiTable_Win();
    if (!bits || image->width <= 0 || image->height <= 0) return -1;
    HDC dc = g_WinApi.CreateCompatibleDC(nullptr);
    if (!dc) return -1;
    BITMAPINFO target = {};
    target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    target.bmiHeader.biWidth = image->width;
    // The negative height makes the section top down, so its first row in memory is the top row
    // the image expects.
    target.bmiHeader.biHeight = -image->height;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 24;
    target.bmiHeader.biCompression = BI_RGB;
    void *sectionBits = nullptr;
    HBITMAP section = g_WinApi.CreateDIBSection(dc, &target, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    if (!section || !sectionBits) {
        WriteLogUtf16(u"ＤＩＢの作成に失敗しました3\n");
        if (section) g_WinApi.DeleteObject(section);
        g_WinApi.DeleteDC(dc);
        return -1;
    }
    BITMAP description = {};
    g_WinApi.GetObjectA(section, sizeof description, &description);
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and give a pitch of 16.
    const int64_t pitch = (int64_t(description.bmWidthBytes) + 3) & ~int64_t(3);
    HGDIOBJ old = g_WinApi.SelectObject(dc, section);
    const int drawn = DrawBits(dc, info, bits, 0);
    // The section has to leave the DC before the DC is deleted; its bits stay readable until the
    // section itself is deleted after the copy.
    g_WinApi.SelectObject(dc, old);
    g_WinApi.DeleteDC(dc);
    if (drawn <= 0) {
        g_WinApi.DeleteObject(section);
        return -1;
    }
    image->pixels = AllocLibMemory(size_t(pitch * image->height), kTag, __LINE__);
    if (!image->pixels) {
        WriteLogUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        g_WinApi.DeleteObject(section);
        return -1;
    }
    std::memcpy(image->pixels, sectionBits, size_t(pitch * image->height));
    g_WinApi.DeleteObject(section);
    InitColorDataRGB24(&image->colorFormat);
    image->pitch = int32_t(pitch);
    return 1;
}

// A non-null result is an HBITMAP the caller owns. Without a wanted format, an 8-bit bitmap keeps
// its depth and palette and other depths become 24-bit.
void *CreateDIBGraph(const MD_BITMAPINFO *info, const void *bits, int mirrorFlag, COLOR_FORMAT *wanted) {
    EnsureWinApiTable_Win();
    const MD_BITMAPINFOHEADER &given = info->header;
    const int wantedBits = wanted ? wanted->bitDepth : 0;
    if (wanted && wantedBits != 16 && wantedBits != 24 && wantedBits != 32) return nullptr;
    HDC dc = g_WinApi.CreateCompatibleDC(nullptr);
    if (!dc) return nullptr;
    // A 24-bit source is not widened to 32 bits, so that pair takes the plain 24-bit branch.
    const bool masks = wantedBits == 16 || (wantedBits == 32 && given.bitCount != 24);
    // Room behind the header for three masks (12 bytes) or a palette: 8 bits give 4 << 8 = 1024
    // bytes.
    const size_t colourBytes = masks ? 12 : (!wanted && given.bitCount <= 8) ? size_t(4) << given.bitCount : 0;
    MD_BITMAPINFO *header = static_cast<MD_BITMAPINFO *>(AllocLibMemory(sizeof(MD_BITMAPINFOHEADER) + colourBytes, kTag, __LINE__));
    if (!header) {
        WriteLogUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
        g_WinApi.DeleteDC(dc);
        return nullptr;
    }
    MD_BITMAPINFOHEADER &h = header->header;
    std::memset(&h, 0, sizeof h);
    h.size = sizeof(MD_BITMAPINFOHEADER);
    h.width = given.width;
    h.height = -AbsoluteHeight(given);
    h.planes = 1;
    if (masks) {
        h.compression = MD_BI_BITFIELDS;
        h.bitCount = uint16_t(wantedBits);
        header->colors[0] = wanted->redMask;
        header->colors[1] = wanted->greenMask;
        header->colors[2] = wanted->blueMask;
    } else if (wanted || given.bitCount != 8) {
        h.compression = MD_BI_RGB;
        h.bitCount = 24;
        // The section is 24-bit although 32 was asked for, so the caller's format is rewritten to
        // match it.
        if (wantedBits == 32) InitColorDataRGB24(wanted);
    } else {
        h.compression = given.compression;
        h.bitCount = 8;
        // Copies all 256 entries, so an 8-bit bitmap has to come with a full colour table.
        std::memcpy(header->colors, info->colors, colourBytes);
    }
    void *sectionBits = nullptr;
    HBITMAP section = g_WinApi.CreateDIBSection(dc, AsInfo(header), DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    // The header only describes the section to CreateDIBSection, so it is freed before the result
    // is examined.
    FreeLibMemory(header);
    if (!section) {
        WriteLogUtf16(u"ＤＩＢの作成に失敗しました3\n");
        g_WinApi.DeleteDC(dc);
        return nullptr;
    }
    if (!sectionBits) {
        WriteLogUtf16(u"ＤＩＢの作成に失敗しました2\n");
        g_WinApi.DeleteObject(section);
        g_WinApi.DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = g_WinApi.SelectObject(dc, section);
    DrawBits(dc, info, bits, mirrorFlag);
    g_WinApi.SelectObject(dc, old);
    g_WinApi.DeleteDC(dc);
    return section;
}
