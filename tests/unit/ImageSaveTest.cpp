// The image savers: the BMP and DDS layouts byte by byte, save-and-load round trips of every format
// each saver takes (JPEG within a tolerance), and saves that fail part way keeping the old file.
#include "MdAtomicWrite.h"
#include "MdBaseImage.h"
#include "MdImageLoad.h"
#include "MdImageSave.h"
#include "unit/ImageTestUtil.h"
#include "unit/LogCapture.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Builder = std::function<void(COLOR_FORMAT *)>;

// Reads a little-endian 32-bit header field at a byte offset. Each char goes through uint8_t
// first: where char is signed, 0xF8 would otherwise widen to 0xFFFFFFF8 and spoil the higher
// bytes. All four bytes must lie inside the string.
uint32_t Le32(const std::string &b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// An image of the format whose pixels are a smooth pattern of all four channels.
void MakePattern(TestImage &image, const COLOR_FORMAT &format, int width, int height) {
    ASSERT_EQ(AllocBaseImageWithColorData(width, height, &format, &image), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Only integer channel formats take this branch; float channels go through
            // WriteBaseImagePixel like the colour formats. Byte i of a pixel is 13x + 7y + 50i cut
            // to 8 bits, so x = 2, y = 1, i = 1 gives 83, and swapped pixels, rows or bytes show.
            if (format.channelCount != 0 && !format.floatFlag) {
                // Integer channels have no colour code: their bytes carry the pattern.
                for (int i = 0; i < format.bytesPerPixel; ++i) image.At(x, y)[i] = uint8_t(x * 13 + y * 7 + i * 50);
                continue;
            }
            // Red rises along the row and green down the column, each from 0 to 255, so width and
            // height must be at least 2 or the division is by zero. At 19 x 7, the size of the
            // round trips with alpha, blue runs from 122 to 146 and alpha from 255 down to 111.
            WriteBaseImagePixel(&image, x, y, (x * 255) / (width - 1), (y * 255) / (height - 1), 128 + x - y,
                                255 - x * 8);
        }
}

// The savers take char16_t names. The string returned is a temporary, so its c_str() holds only
// until the end of the statement that calls the saver.
std::u16string Wide(const std::filesystem::path &p) { return p.u16string(); }

struct Channels {
    int r = 0, g = 0, b = 0, a = 0;
};
// Reads a pixel as four channel values, which lets images of different formats be compared: a
// 32-bit original against the 24-bit file it was saved to.
Channels Pixel(BASEIMAGE *image, int x, int y) {
    Channels c;
    ReadBaseImagePixel(image, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// Loads the file back and compares every pixel's channels within the tolerance (alpha only when
// both carry it).
void ExpectSameImage(const std::filesystem::path &file, BASEIMAGE *original, int tolerance, bool alpha,
                     const std::string &what) {
    TestImage loaded;
    ASSERT_EQ(LoadBaseImage(Wide(file).c_str(), nullptr, 0, 0, 0, 0, 0, &loaded, nullptr, nullptr), 0) << what;
    ASSERT_EQ(loaded.width, original->width) << what;
    ASSERT_EQ(loaded.height, original->height) << what;
    const COLOR_FORMAT &f = original->colorFormat;
    // These formats are compared as raw bytes, since they have no colour code to read channels
    // from. The pixel size must agree first, as both rows are measured with the original's.
    if (f.channelCount != 0 && !f.floatFlag) {
        // Integer channels come back byte for byte.
        ASSERT_EQ(loaded.colorFormat.bytesPerPixel, f.bytesPerPixel) << what;
        // Row by row, each image with its own pitch, and only width times pixel size bytes:
        // padding at the row ends may differ without failing.
        for (int y = 0; y < original->height; ++y)
            EXPECT_EQ(std::memcmp(static_cast<const uint8_t *>(original->pixels) + y * original->pitch,
                                  static_cast<const uint8_t *>(loaded.pixels) + y * loaded.pitch,
                                  size_t(original->width) * f.bytesPerPixel),
                      0)
                << what << " row " << y;
        // Integer channel formats end here, so the tolerance and the alpha flag have no effect on
        // them.
        return;
    }
    // The largest difference of a single channel over the whole image. One check at the end then
    // gives one message per file instead of one per pixel.
    int worst = 0;
    for (int y = 0; y < original->height; ++y)
        for (int x = 0; x < original->width; ++x) {
            const Channels a = Pixel(original, x, y), b = Pixel(&loaded, x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            // Alpha counts only if the caller asks for it. A BMP check passes false, because a
            // difference there is expected.
            if (alpha) worst = std::max(worst, std::abs(a.a - b.a));
        }
    EXPECT_LE(worst, tolerance) << what;
}

// googletest builds a new fixture for each test, so every test starts with its own folder and log,
// and file names may repeat between tests.
class ImageSave : public ::testing::Test {
protected:
    TempFolder folder;
    LogCapture log;
};

} // namespace

// ---- Layouts ---------------------------------------------------------------------------------------

TEST_F(ImageSave, ASmallXrgbImageIsA78ByteBmpBottomRowFirst) {
    COLOR_FORMAT f;
    InitColorDataXRGB32(&f);
    TestImage image;
    ASSERT_EQ(AllocBaseImageWithColorData(3, 2, &f, &image), 0);
    for (int x = 0; x < 3; ++x) {
        // The rows have different colours and the blue byte grows by one per pixel, so both the
        // row order and the pixel order can be read from the file.
        image.Set(x, 0, 0x102030u + uint32_t(x));
        image.Set(x, 1, 0xA0B0C0u + uint32_t(x));
    }
    const auto path = folder / "small.bmp";
    ASSERT_EQ(WriteBaseImageBMPFile(Wide(path).c_str(), &image), 0);
    const std::string b = folder.Read("small.bmp");
    // 54 header bytes and two rows of 12: three pixels are saved as 3 bytes each, 9 in all, and
    // padded to a multiple of 4.
    ASSERT_EQ(b.size(), 78u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    // The header fields checked are the file size at offset 2, the start of the pixels at 10 and
    // the height at 22. A positive height means that the bottom row comes first.
    EXPECT_EQ(Le32(b, 2), 78u);
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 22), 2u);
    const std::string rows = b.substr(54);
    // Pixel 0xA0B0C0 of row 1 leads the file as C0 B0 A0: blue, green, red. The explicit length of
    // 12 is needed because a string built from the literal alone would end at the first zero byte.
    const std::string expected = std::string("\xC0\xB0\xA0\xC1\xB0\xA0\xC2\xB0\xA0\0\0\0", 12) +
                                 std::string("\x30\x20\x10\x31\x20\x10\x32\x20\x10\0\0\0", 12);
    EXPECT_EQ(rows, expected);
}

TEST_F(ImageSave, SixteenBitAndPaletteBmps) {
    COLOR_FORMAT f565;
    InitColorDataR5G6B5(&f565);
    TestImage white;
    ASSERT_EQ(AllocBaseImageWithColorData(1, 1, &f565, &white), 0);
    white.Set(0, 0, 0xFFFF);
    ASSERT_EQ(WriteBaseImageBMPFile(Wide(folder / "w.bmp").c_str(), &white), 0);
    // The 5- and 6-bit channels are shifted up and their low bits stay 0: 31 becomes 0xF8 and 63
    // becomes 0xFC, so white is not saved as FF FF FF.
    EXPECT_EQ(folder.Read("w.bmp").substr(54, 3), "\xF8\xFC\xF8");

    COLOR_FORMAT pal;
    InitColorDataPalette8(&pal, 0);
    TestImage indexed;
    ASSERT_EQ(AllocBaseImageWithColorData(5, 3, &pal, &indexed), 0);
    // The index tells both column and row. Row 2 holds 20 to 24, the 0x14 to 0x18 expected at the
    // start of the pixels.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) indexed.Set(x, y, uint32_t(x + 10 * y));
    ASSERT_EQ(WriteBaseImageBMPFile(Wide(folder / "p.bmp").c_str(), &indexed), 0);
    const std::string b = folder.Read("p.bmp");
    // The palette always fills 256 entries of 4 bytes: 54 + 1024 = 1078. Rows of 5 bytes are
    // padded to 8.
    EXPECT_EQ(Le32(b, 10), 1078u);
    EXPECT_EQ(b.size(), 1078u + 3 * 8);
    EXPECT_EQ(b.substr(1078, 8), std::string("\x14\x15\x16\x17\x18\0\0\0", 8)); // the bottom row
    EXPECT_EQ(uint8_t(b[54 + 4 * 7 + 2]), 255); // entry 7 is full red, stored blue, green, red, 0
    EXPECT_EQ(uint8_t(b[54 + 4 * 7 + 3]), 0);

    // Multi-channel images and depths below 8 are refused and touch no file.
    COLOR_FORMAT twoChannels;
    InitColorDataFromMasks(&twoChannels, 0, 0, 0, 0, 0, 2, 16);
    TestImage refused;
    ASSERT_EQ(AllocBaseImageWithColorData(2, 2, &twoChannels, &refused), 0);
    // Aimed at the file written just before, so that a saver which opened or emptied it ahead of
    // the format check would be caught by the comparison that follows.
    EXPECT_EQ(WriteBaseImageBMPFile(Wide(folder / "p.bmp").c_str(), &refused), -1);
    EXPECT_EQ(folder.Read("p.bmp"), b);
}

TEST_F(ImageSave, DdsHeadersFollowTheImageFormat) {
    COLOR_FORMAT argb;
    InitColorDataARGB32(&argb);
    TestImage image;
    ASSERT_EQ(AllocBaseImageWithColorData(2, 2, &argb, &image), 0);
    ASSERT_EQ(WriteBaseImageDDSFile(Wide(folder / "a.dds").c_str(), &image, 0, 1), 0);
    const std::string b = folder.Read("a.dds");
    // Four magic bytes and a 124-byte header, then 2 x 2 pixels of 4 bytes.
    ASSERT_EQ(b.size(), 128u + 16);
    EXPECT_EQ(b.substr(0, 4), "DDS ");
    EXPECT_EQ(Le32(b, 8), 0x100Fu);
    // The pitch of the top level: 2 pixels of 4 bytes.
    EXPECT_EQ(Le32(b, 20), 8u);
    EXPECT_EQ(Le32(b, 80), 0x41u);
    // The bits per pixel, followed by the red, green, blue and alpha masks of the image's own
    // format. The pixels are stored unchanged and the masks tell a loader how to read them.
    EXPECT_EQ(Le32(b, 88), 32u);
    EXPECT_EQ(Le32(b, 92), 0xFF0000u);
    EXPECT_EQ(Le32(b, 96), 0xFF00u);
    EXPECT_EQ(Le32(b, 100), 0xFFu);
    EXPECT_EQ(Le32(b, 104), 0xFF000000u);
    EXPECT_EQ(Le32(b, 108), 0x1002u);

    COLOR_FORMAT half4;
    InitColorDataFromMasks(&half4, 0, 0, 0, 0, 0, 4, 16, 1);
    TestImage floats;
    ASSERT_EQ(AllocBaseImageWithColorData(1, 1, &half4, &floats), 0);
    ASSERT_EQ(WriteBaseImageDDSFile(Wide(folder / "h.dds").c_str(), &floats, 0, 1), 0);
    EXPECT_EQ(Le32(folder.Read("h.dds"), 80), 0x4u);
    // Four half floats are named by a format code at offset 84, the field that holds "DXT1" for a
    // compressed image, and not by channel masks.
    EXPECT_EQ(Le32(folder.Read("h.dds"), 84), 113u);

    COLOR_FORMAT half3;
    InitColorDataFromMasks(&half3, 0, 0, 0, 0, 0, 3, 16, 1);
    // Only the format is swapped; the buffer stays the one made for four channels. The saver has
    // to refuse by the format alone.
    floats.colorFormat = half3;
    EXPECT_EQ(WriteBaseImageDDSFile(Wide(folder / "h.dds").c_str(), &floats, 0, 1), -1);
    // The text is part of the saver's own message, so a change of wording there needs the same
    // change here.
    EXPECT_TRUE(log.Contains("ＤＤＳセーブエラー：非対応のfloat型チャンネル数です"));
    // The refused save had the same target as the good one before it, and the old file must still
    // be there.
    EXPECT_EQ(Le32(folder.Read("h.dds"), 84), 113u);
}

TEST_F(ImageSave, MipLevelsFollowOneAnotherWithoutPaddingAndLoadBack) {
    COLOR_FORMAT argb;
    InitColorDataARGB32(&argb);
    TestImage levels[2];
    ASSERT_EQ(AllocBaseImageWithColorData(2, 2, &argb, &levels[0]), 0);
    ASSERT_EQ(AllocBaseImageWithColorData(1, 1, &argb, &levels[1]), 0);
    // Pixel i lies at (i % 2, i / 2) and repeats the digit i + 1, so (1, 1) holds 0x44444444, the
    // value looked for after loading.
    for (int i = 0; i < 4; ++i) levels[0].Set(i % 2, i / 2, 0x11111111u * uint32_t(i + 1));
    levels[1].Set(0, 0, 0xCAFEF00Du);
    // The saver wants the levels as consecutive BASEIMAGE structs, largest first. These copies
    // point at the same pixel buffers as `levels`.
    BASEIMAGE array[2] = {levels[0], levels[1]};
    ASSERT_EQ(WriteBaseImageDDSFile(Wide(folder / "m.dds").c_str(), array, 0, 2), 0);
    const std::string b = folder.Read("m.dds");
    // The 1 x 1 level adds its 4 bytes directly behind the 16 of the first.
    EXPECT_EQ(b.size(), 128u + 16 + 4);
    // The 0x100F of the single-level file plus the bit 0x20000; the number of levels itself is at
    // offset 28.
    EXPECT_EQ(Le32(b, 8), 0x2100Fu);
    EXPECT_EQ(Le32(b, 28), 2u);
    EXPECT_EQ(Le32(b, 108), 0x401008u | 0x2u);
    TestImage loaded;
    ASSERT_EQ(LoadBaseImage(Wide(folder / "m.dds").c_str(), nullptr, 0, 0, 0, 0, 0, &loaded, nullptr, nullptr), 0);
    EXPECT_EQ(loaded.mipCount, 2);
    EXPECT_EQ(loaded.Code(1, 1), 0x44444444u);
    // A loaded image keeps its levels one after another in a single buffer, so level 1 begins 16
    // bytes in, right behind the 2 x 2 pixels of level 0.
    EXPECT_EQ(Le32(std::string(static_cast<const char *>(loaded.pixels), 20), 16), 0xCAFEF00Du);
    // Clears the copies' pointers, with &l - levels as the index, so the buffers are reachable
    // through `levels` alone when the test ends.
    for (TestImage &l : levels) array[&l - levels].pixels = nullptr;
}

// ---- Round trips -----------------------------------------------------------------------------------

TEST_F(ImageSave, EveryFormatRoundTripsThroughItsSavers) {
    // One format with the savers that take it. A tolerance is the largest channel difference
    // allowed after loading; 0 asks for an exact copy.
    struct Row {
        const char *name;
        Builder build;
        int bmpTolerance;  // -1: not a BMP format
        int pngTolerance;  // -1: not for PNG
        int ddsTolerance;  // -1: not for DDS
        bool alpha;
    };
    // The 7 is what a 5-bit channel can lose when widened by a shift: 31 becomes 248, and 255 -
    // 248 = 7. DDS keeps 16-bit pixels as they are and so gets 0. Three half floats have no row
    // because the DDS saver refuses them.
    const std::vector<Row> rows = {
        {"XRGB32", [](COLOR_FORMAT *f) { InitColorDataXRGB32(f); }, 0, 0, 0, false},
        {"ARGB32", [](COLOR_FORMAT *f) { InitColorDataARGB32(f); }, 0, 0, 0, true},
        {"ABGR32", [](COLOR_FORMAT *f) { InitColorDataABGR32(f); }, 0, 0, 0, true},
        {"RGB24", [](COLOR_FORMAT *f) { InitColorDataRGB24(f); }, 0, 0, 0, false},
        {"BGR24", [](COLOR_FORMAT *f) { InitColorDataBGR24(f); }, 0, 0, 0, false},
        {"R5G6B5", [](COLOR_FORMAT *f) { InitColorDataR5G6B5(f); }, 7, 7, 0, false},
        {"X1R5G5B5", [](COLOR_FORMAT *f) { InitColorDataX1R5G5B5(f); }, 7, 7, 0, false},
        {"palette", [](COLOR_FORMAT *f) { InitColorDataPalette8(f, 0); }, 0, 0, -1, false},
        {"grey palette", [](COLOR_FORMAT *f) { InitColorDataGrayPalette8(f); }, 0, 0, -1, false},
        {"8-bit x1", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 1, 8); }, -1, -1, 0, false},
        {"8-bit x2", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 2, 8); }, -1, -1, 0, false},
        {"8-bit x3", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 3, 8); }, -1, -1, 0, false},
        {"8-bit x4", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 4, 8); }, -1, -1, 0, true},
        {"16-bit x1", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 1, 16); }, -1, -1, 0, false},
        {"16-bit x2", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 2, 16); }, -1, -1, 0, false},
        {"16-bit x4", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 4, 16); }, -1, -1, 0, true},
        {"half x1", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 1, 16, 1); }, -1, -1, 0, false},
        {"half x2", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 2, 16, 1); }, -1, -1, 0, false},
        {"half x4", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 4, 16, 1); }, -1, -1, 0, true},
        {"float x1", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 1, 32, 1); }, -1, -1, 0, false},
        {"float x2", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 2, 32, 1); }, -1, -1, 0, false},
        {"float x4", [](COLOR_FORMAT *f) { InitColorDataFromMasks(f, 0, 0, 0, 0, 0, 4, 32, 1); }, -1, -1, 0, true},
    };
    for (const Row &r : rows) {
        COLOR_FORMAT f;
        r.build(&f);
        TestImage image;
        // An odd width makes the BMP rows need padding: 19 pixels take 57 bytes in 24 bits and 19
        // as indices, padded to 60 and 20.
        MakePattern(image, f, 19, 7);
        // The row's index in the table, taken from its address, which works because r is a
        // reference into the vector. Each format gets its own files.
        const std::string stem = std::string("img") + std::to_string(&r - rows.data());
        if (r.bmpTolerance >= 0) {
            const auto path = folder / (stem + ".bmp");
            // Alpha is left out for every format here, as the BMP files hold only blue, green and
            // red.
            ASSERT_EQ(WriteBaseImageBMPFile(Wide(path).c_str(), &image), 0) << r.name;
            ExpectSameImage(path, &image, r.bmpTolerance, false, std::string("BMP ") + r.name);
        }
        if (r.pngTolerance >= 0) {
            const auto path = folder / (stem + ".png");
            ASSERT_EQ(WriteBaseImagePNGFile(Wide(path).c_str(), &image, 6), 0) << r.name;
            ExpectSameImage(path, &image, r.pngTolerance, r.alpha, std::string("PNG ") + r.name);
        }
        if (r.ddsTolerance >= 0) {
            const auto path = folder / (stem + ".dds");
            ASSERT_EQ(WriteBaseImageDDSFile(Wide(path).c_str(), &image, 0, 1), 0) << r.name;
            ExpectSameImage(path, &image, r.ddsTolerance, r.alpha, std::string("DDS ") + r.name);
        }
    }
}

TEST_F(ImageSave, BlockCompressedImagesKeepTheirBlocksInDdsAndExpandForBmp) {
    // Two DXT1 blocks: a red block and a blue one (colour 0 only).
    COLOR_FORMAT f;
    InitColorDataFromMasks(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    f.formatCode = 1;
    // 4 bits per pixel: 8 x 4 pixels make two blocks of 8 bytes, the 16 bytes below.
    f.bitDepth = 4;
    // A DXT1 block is two little-endian 5:6:5 colours and 4 bytes of 2-bit indices. 00 F8 is
    // 0xF800, red; 1F 00 is 0x001F, blue. With all indices 0, all 16 pixels of a block take colour
    // 0.
    const uint8_t blocks[16] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    BASEIMAGE image = {};
    image.colorFormat = f;
    image.width = 8;
    image.height = 4;
    // A plain BASEIMAGE over a const local array: the savers may only read these pixels, and
    // nothing may free them.
    image.pixels = const_cast<uint8_t *>(blocks);
    ASSERT_EQ(WriteBaseImageDDSFile(Wide(folder / "c.dds").c_str(), &image, 0, 1), 0);
    const std::string b = folder.Read("c.dds");
    EXPECT_EQ(b.substr(84, 4), "DXT1");
    // The blocks are copied as they stand, neither expanded nor compressed again.
    EXPECT_EQ(b.substr(128), std::string(reinterpret_cast<const char *>(blocks), 16));
    ASSERT_EQ(WriteBaseImageBMPFile(Wide(folder / "c.bmp").c_str(), &image), 0);
    const std::string bmp = folder.Read("c.bmp");
    // 8 pixels of 3 bytes give 24, already a multiple of 4, so the rows have no padding.
    EXPECT_EQ(bmp.size(), 54u + 4 * 24);
    // Red in blue, green, red order. The channel expands to a full 0xFF here, unlike the 0xF8 of
    // the R5G6B5 image. The s suffix keeps the zero bytes, at which a plain literal would end.
    EXPECT_EQ(bmp.substr(54, 3), "\0\0\xFF"s);
    // Pixel 7 lies in the second block, so this also checks that the blocks are placed side by
    // side.
    EXPECT_EQ(bmp.substr(54 + 7 * 3, 3), "\xFF\0\0"s);
}

TEST_F(ImageSave, JpegKeepsTheImageWithinATolerance) {
    COLOR_FORMAT f;
    InitColorDataXRGB32(&f);
    TestImage image;
    MakePattern(image, f, 64, 48);
    const auto path = folder / "q.jpg";
    ASSERT_EQ(WriteBaseImageJPEGFile(Wide(path).c_str(), &image, 95, 0), 0);
    // JPEG is lossy, so each channel of each pixel may be off by up to 12. The smooth pattern
    // keeps the loss small; hard edges would need a wider limit.
    ExpectSameImage(path, &image, 12, false, "JPEG");
    // This function takes a narrow name instead of a UTF-16 one. The name is appended directly to
    // the folder's text, which therefore has to end with a separator for the next check to find
    // the file.
    EXPECT_EQ(EncodeJPEGFile(nullptr, (folder.Utf8() + "n.jpg").c_str(), &image, 50), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "n.jpg"));
}

// ---- Failures --------------------------------------------------------------------------------------

TEST_F(ImageSave, ASaveThatFailsPartWayKeepsTheOldFile) {
    COLOR_FORMAT f;
    InitColorDataXRGB32(&f);
    TestImage image;
    MakePattern(image, f, 300, 200);
    // Wraps the four savers into one signature, so that the loops below put each of them through
    // each failing step, 12 combinations in all.
    const std::function<int(const char16_t *)> savers[] = {
        [&](const char16_t *n) { return WriteBaseImageBMPFile(n, &image); },
        [&](const char16_t *n) { return WriteBaseImagePNGFile(n, &image, 1); },
        [&](const char16_t *n) { return WriteBaseImageJPEGFile(n, &image, 80, 0); },
        [&](const char16_t *n) { return WriteBaseImageDDSFile(n, &image, 0, 1); },
    };
    for (int step : {ATOMIC_WRITE_WRITE, ATOMIC_WRITE_FLUSH, ATOMIC_WRITE_RENAME}) {
        for (const auto &save : savers) {
            // The old file is written anew each time, so one combination that destroyed it does
            // not make the next ones fail too.
            folder.Write("old.img", "the old file");
            SetAtomicWriteFailure(step);
            EXPECT_EQ(save(Wide(folder / "old.img").c_str()), -1) << "step " << step;
            // Switched off straight after the save, so the failure applies to this one call and
            // not to later writes or other tests in the process.
            SetAtomicWriteFailure(ATOMIC_WRITE_NO_FAILURE);
            EXPECT_EQ(folder.Read("old.img"), "the old file") << "step " << step;
            // Exactly one entry in the folder: the old file. A temporary file left behind by the
            // failed save would make it two.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                    std::filesystem::directory_iterator{}),
                      1);
        }
    }
    // A folder that cannot be written to: the open fails.
    EXPECT_EQ(WriteBaseImagePNGFile(Wide(folder / "no" / "such.png").c_str(), &image, 1), -1);
}
