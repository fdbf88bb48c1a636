// The image layer's Windows halves: DIB sections made and drawn through GDI, bitmaps GDI draws into
// base images, and the Windows Imaging Component factory.
#include "MdBaseImage.h"
#include "ImageFileWriter.h"
#include "MdBitmapConvert.h"
#include "MdImageLoad.h"
#include "MdImageLayer.h"
#include "MdMemory.h"
#include "Windows/MdWinAPI.h"
#include "unit/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <wincodec.h>

#include <cstring>
#include <random>
#include <vector>

namespace file_ImageWinTest {

namespace {

// kBgra32.
const GUID kBgra32 = {0x6FDDC324, 0x4E03, 0x4BFE, {0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x0F}};

using Image = TestImage;

// The bits and top-down header of a DIB section.
struct Section {
    DIBSECTION d{};
    explicit Section(HBITMAP bitmap) { EXPECT_EQ(GetObjectW(bitmap, sizeof d, &d), int(sizeof d)); }
    const uint8_t *Row(int y) const { return static_cast<const uint8_t *>(d.dsBm.bmBits) + y * d.dsBm.bmWidthBytes; }
};

} // namespace

TEST(ImageWin, DibSectionRoundTripThroughGdi) {
    std::mt19937 rng(21);
    Image img;
    ASSERT_EQ(AllocBaseImageARGB32(7, 5, &img), 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint32_t v = rng() | 0xFF000000u;
            std::memcpy(static_cast<uint8_t *>(img.pixels) + y * img.pitch + 4 * x, &v, 4);
        }
    MD_BITMAPINFO info{};
    void *bits = nullptr;
    ASSERT_EQ(ConvertBaseImageToBitmap(&img, &info, &bits, 0, 0), 1);

    // Into a 24-bit section, as it is and mirrored.
    for (int mirror = 0; mirror < 2; ++mirror) {
        HBITMAP bitmap = static_cast<HBITMAP>(CreateDIBGraph(&info, bits, mirror, nullptr));
        ASSERT_NE(bitmap, nullptr);
        const Section s(bitmap);
        EXPECT_EQ(s.d.dsBm.bmBitsPixel, 24);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint8_t *p = s.Row(y) + 3 * (mirror ? 6 - x : x);
                EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), img.Code(x, y) & 0xFFFFFF) << mirror << " " << x << "," << y;
            }
        DeleteObject(bitmap);
    }

    // Into a 16-bit R5G6B5 section, read back as a base image through the direct path.
    COLOR_FORMAT r565;
    InitColorDataR5G6B5(&r565);
    HBITMAP bitmap = static_cast<HBITMAP>(CreateDIBGraph(&info, bits, 0, &r565));
    ASSERT_NE(bitmap, nullptr);
    const Section s(bitmap);
    EXPECT_EQ(s.d.dsBm.bmBitsPixel, 16);
    MD_BITMAPINFO back{};
    back.header.size = 40;
    back.header.width = 7;
    back.header.height = -5;
    back.header.planes = 1;
    back.header.bitCount = 16;
    back.header.compression = MD_BI_BITFIELDS;
    back.colors[0] = 0xF800;
    back.colors[1] = 0x07E0;
    back.colors[2] = 0x001F;
    Image read;
    ASSERT_EQ(ConvertBitmapToBaseImage(&back, s.d.dsBm.bmBits, &read, 1), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint32_t c = img.Code(x, y);
            EXPECT_EQ(read.Code(x, y), PackColorCode(&r565, int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255, 0))
                << x << "," << y;
        }
    DeleteObject(bitmap);

    // A wanted 32-bit format with a 24-bit bitmap becomes 24-bit RGB, and the caller learns it.
    COLOR_FORMAT xrgb;
    InitColorDataXRGB32(&xrgb);
    bitmap = static_cast<HBITMAP>(CreateDIBGraph(&info, bits, 0, &xrgb));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(xrgb.bitDepth, 24);
    EXPECT_EQ(Section(bitmap).d.dsBm.bmBitsPixel, 24);
    DeleteObject(bitmap);
    FreeLibMemory(bits);
}

TEST(ImageWin, BitmapsGdiDrawsBecomeTwentyFourBitImages) {
    // A bottom-up 8-bit palette bitmap: rows stored last first.
    MD_BITMAPINFO info{};
    info.header.size = 40;
    info.header.width = 3;
    info.header.height = 2;
    info.header.planes = 1;
    info.header.bitCount = 8;
    info.header.compression = MD_BI_RGB;
    info.colors[1] = 0x00112233;
    info.colors[2] = 0x00AABBCC;
    const uint8_t rows[8] = {1, 2, 1, 0, 2, 2, 2, 0}; // bottom row first, pitch 4
    Image img;
    ASSERT_EQ(ConvertBitmapToBaseImage(&info, rows, &img, 0), 1);
    EXPECT_EQ(img.colorFormat.bitDepth, 24);
    EXPECT_EQ(img.colorFormat.redMask, 0xFF0000u);
    EXPECT_EQ(img.Code(0, 0), 0xAABBCCu);
    EXPECT_EQ(img.Code(0, 1), 0x112233u);
    EXPECT_EQ(img.Code(1, 1), 0xAABBCCu);

    // A top-down 32-bit RGB header is refused; the same header bottom-up goes through GDI.
    const uint32_t pixels[2] = {0x00102030, 0x00405060}; // bottom row, then top row
    MD_BITMAPINFO rgb32{};
    rgb32.header = info.header;
    rgb32.header.width = 1;
    rgb32.header.height = -2;
    rgb32.header.bitCount = 32;
    Image refused;
    EXPECT_EQ(ConvertBitmapToBaseImage(&rgb32, pixels, &refused, 0), -1);
    rgb32.header.height = 2;
    Image drawn;
    ASSERT_EQ(ConvertBitmapToBaseImage(&rgb32, pixels, &drawn, 0), 1);
    EXPECT_EQ(drawn.colorFormat.bitDepth, 24);
    EXPECT_EQ(drawn.pitch, 4);
    EXPECT_EQ(drawn.Code(0, 0), 0x405060u);
    EXPECT_EQ(drawn.Code(0, 1), 0x102030u);
}

TEST(ImageWin, TheImagingFactoryStartsAndEnds) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(InitBaseImageLayer(), 0);
    IWICImagingFactory *factory = static_cast<IWICImagingFactory *>(GetWicImagingFactory());
    ASSERT_NE(factory, nullptr);
    // The factory works: it makes a bitmap.
    IWICBitmap *bitmap = nullptr;
    ASSERT_EQ(factory->CreateBitmap(4, 3, kBgra32, WICBitmapCacheOnLoad, &bitmap), S_OK);
    UINT w = 0, h = 0;
    EXPECT_EQ(bitmap->GetSize(&w, &h), S_OK);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    bitmap->Release();
    EXPECT_EQ(InitBaseImageLayer(), -1);
    EXPECT_EQ(TerminateBaseImageLayer(), 0);
    EXPECT_EQ(GetWicImagingFactory(), nullptr);

    // Without the component (here: without ole32 in the function table) the start still succeeds.
    std::vector<int> blocked;
    for (int i = 0; i < WIN_API_LIBRARY_NUM; ++i)
        if (_stricmp(GetWinApiLibraryName_Win(i), "ole32.dll") == 0) blocked.push_back(i);
    ASSERT_FALSE(blocked.empty());
    for (int i : blocked) SetWinApiLibraryBlocked_Win(i, 1);
    FreeWinApiTable_Win();
    LoadWinApiTable_Win();
    EXPECT_EQ(g_WinApi.CoCreateInstance, nullptr);
    EXPECT_EQ(InitBaseImageLayer(), 0);
    EXPECT_EQ(GetWicImagingFactory(), nullptr);
    EXPECT_EQ(TerminateBaseImageLayer(), 0);
    for (int i : blocked) SetWinApiLibraryBlocked_Win(i, 0);
    FreeWinApiTable_Win();
    LoadWinApiTable_Win();
    if (SUCCEEDED(com)) CoUninitialize();
}

// An image file or memory image becomes a DIB section through the image loaders, as it is and
// mirrored, in the wanted format; a file that is no image gives none.
TEST(ImageWin, DibSectionsFromImageFiles) {
    std::vector<uint8_t> raw(4 * 2 * 3);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(10 * i + 5);
    const std::vector<uint8_t> png = zvtools::BuildSimplePng(4, 2, 8, 2, raw, {1});
    for (int mirror = 0; mirror < 2; ++mirror) {
        HBITMAP bitmap =
            static_cast<HBITMAP>(CreateDIBFromImage(nullptr, png.data(), int(png.size()), 1, mirror, nullptr));
        ASSERT_NE(bitmap, nullptr) << mirror;
        const Section s(bitmap);
        EXPECT_EQ(s.d.dsBm.bmWidth, 4);
        EXPECT_EQ(s.d.dsBm.bmHeight, 2);
        EXPECT_EQ(s.d.dsBm.bmBitsPixel, 24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint8_t *p = s.Row(y) + 3 * (mirror ? 3 - x : x);
                const uint8_t *want = &raw[size_t(y * 4 + x) * 3];  // red, green, blue
                EXPECT_EQ(p[2], want[0]) << mirror << " " << x << "," << y;
                EXPECT_EQ(p[1], want[1]) << mirror << " " << x << "," << y;
                EXPECT_EQ(p[0], want[2]) << mirror << " " << x << "," << y;
            }
        DeleteObject(bitmap);
    }

    char folder[MAX_PATH], file[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "dib", 0, file), 0u);
    FILE *out = std::fopen(file, "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(png.data(), 1, png.size(), out);
    std::fclose(out);
    std::u16string wide;
    for (const char *c = file; *c; ++c) wide += char16_t(uint8_t(*c));
    COLOR_FORMAT r565;
    InitColorDataR5G6B5(&r565);
    HBITMAP bitmap = static_cast<HBITMAP>(CreateDIBFromImageFile(wide.c_str(), 0, &r565));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Section(bitmap).d.dsBm.bmBitsPixel, 16);
    DeleteObject(bitmap);
    const std::vector<uint8_t> junk(40, 0x11);
    EXPECT_EQ(CreateDIBFromImage(nullptr, junk.data(), int(junk.size()), 1, 0, nullptr), nullptr);
    DeleteFileA(file);
    const std::u16string missing = wide + u".missing";
    EXPECT_EQ(CreateDIBFromImageFile(missing.c_str(), 0, nullptr), nullptr);
}

} // namespace file_ImageWinTest
