// The built-in loaders (BMP, TGA, DDS and the "BGRA" and "DBIM" dumps) on files built byte by byte:
// each row one file, what it decodes to or that it is refused, the refusals leaving nothing behind.
#include "ImageFileWriter.h"
#include "MdImageDecoders.h"
#include "unit/ImageLoadTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace imagetest;
using zvtools::BmpFileSpec;
using zvtools::DdsFileSpec;
using zvtools::TgaFileSpec;

namespace {

// One file and what its loader makes of it: refused (check empty), or decoded and checked.
struct DecodeCase {
    std::string name;
    Bytes file;
    std::function<void(const TestImage &)> check; // null: the file is refused
};

// Each row is decoded in full and then, if it is meant to succeed, once more with a fourth
// argument of 1 for the header alone. The ASSERT macros return from this function, so a failed one
// also skips the rows after it; SCOPED_TRACE puts the row's name into the failure message.
void RunCases(IMAGE_LOADER_FUNC loader, const std::vector<DecodeCase> &cases) {
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image;
        const int result = Decode(loader, c.file, &image);
        // An empty std::function tests as false, so a nullptr check marks a refusal. Such a row
        // ends here and the header-only load is not tried on it.
        if (!c.check) {
            EXPECT_EQ(result, -1);
            continue;
        }
        // These two must be ASSERT and not EXPECT: the check reads through image.pixels, which a
        // failed load may have left null.
        ASSERT_EQ(result, 0);
        ASSERT_NE(image.pixels, nullptr);
        c.check(image);
        // The header-only load describes the same image.
        TestImage header;
        ASSERT_EQ(Decode(loader, c.file, &header, 1), 0);
        EXPECT_EQ(header.width, image.width);
        EXPECT_EQ(header.height, image.height);
        EXPECT_EQ(header.colorFormat.bytesPerPixel, image.colorFormat.bytesPerPixel);
    }
}

// The values wrap at 256, since each is cut to a byte: with start 1, b[0] is 1, b[254] is 255 and
// b[255] is 0. In blocks of up to 255 bytes the value at offset n is therefore n + 1, which lets a
// check tell where a byte came from.
Bytes Seq(size_t n, int start = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + int(i));
    return b;
}

// ---- BMP ------------------------------------------------------------------------------------------

BmpFileSpec Bmp(int width, int height, int bits, uint32_t compression = 0) {
    // Width and height go in with their sign, so a row can ask for a top-down file (negative
    // height) or an invalid width. Compression uses the BMP numbers: 0 plain, 1 RLE8, 2 RLE4, 3
    // bit fields.
    BmpFileSpec s;
    s.width = width;
    s.height = height;
    s.bitCount = uint16_t(bits);
    s.compression = compression;
    return s;
}

// Entry i is 0x010203 x (i + 1) cut to 24 bits; the product is taken before the mask. Entry 1 is
// 0x020406, and entry 255 is 0x01020300 cut to 0x020300. The spec is taken by value, so the
// caller's own copy keeps its palette.
BmpFileSpec WithPalette(BmpFileSpec s, int entries) {
    for (int i = 0; i < entries; ++i) s.palette.push_back(0x010203u * uint32_t(i + 1) & 0xFFFFFF);
    return s;
}

// With a positive height the pixels are listed from the image's top row down, and StoreBmpRows
// puts them into file order. Run-length and deliberately broken data must go to BuildBmpFile
// directly, as it is not made of plain rows.
Bytes BmpFile(const BmpFileSpec &s, const std::vector<uint32_t> &pixels) {
    return zvtools::BuildBmpFile(s, zvtools::StoreBmpRows(s, pixels));
}

} // namespace

TEST(ImageDecodeBmp, LayoutsRowOrdersAndPalettes) {
    std::vector<DecodeCase> cases;
    const std::vector<uint32_t> rgb = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
    cases.push_back({"24-bit bottom-up: pitch 12, the last stored row first", BmpFile(Bmp(3, 2, 24), rgb),
                     [&](const TestImage &i) {
                         // Three pixels of 3 bytes are 9 bytes, rounded up to a multiple of 4.
                         EXPECT_EQ(i.pitch, 12);
                         EXPECT_EQ(i.colorFormat.bitDepth, 24);
                         EXPECT_EQ(i.Code(0, 0), 0x010203u);
                         EXPECT_EQ(i.Code(2, 1), 0x101112u);
                     }});
    {
        // The same stored bytes with height -2: the stored rows as they are.
        BmpFileSpec s = Bmp(3, 2, 24);
        // The rows are packed while the height is still +2, so the lower row comes first in the
        // bytes. Negating the height afterwards changes just the header, and the same bytes then
        // read as an image turned upside down.
        const Bytes stored = zvtools::StoreBmpRows(s, rgb);
        s.height = -2;
        cases.push_back({"24-bit top-down", zvtools::BuildBmpFile(s, stored), [](const TestImage &i) {
                             EXPECT_EQ(i.Code(0, 0), 0x0A0B0Cu);
                             EXPECT_EQ(i.Code(0, 1), 0x010203u);
                         }});
    }
    // Indices are unpacked to one byte a pixel, so the 10 pixels of a row grow from 2 stored bytes
    // to 10, and the pitch is 10 rounded up to 12.
    cases.push_back({"1-bit: bytes 0 and 1, two entries, highest index 15",
                     BmpFile(WithPalette(Bmp(10, 2, 1), 2), {1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}),
                     [](const TestImage &i) {
                         EXPECT_EQ(Row(i, 0), (Bytes{1, 0, 0, 1, 1, 1, 0, 0, 0, 1}));
                         EXPECT_EQ(i.pitch, 12);
                         // The highest index is that of a 4-bit image although the file brings two
                         // colours. An index from 2 to 15 therefore counts as valid, and the entry
                         // checked beyond the file's own is 0.
                         EXPECT_EQ(i.colorFormat.maxPaletteIndex, 15);
                         EXPECT_EQ(i.colorFormat.palette[1], 0x020406u);
                         EXPECT_EQ(i.colorFormat.palette[2], 0u);
                         EXPECT_EQ(i.colorFormat.alphaWidth, 0);
                     }});
    // 15 and 3 share the first byte as 0xF3; 9 is the high half of the second byte, whose low half
    // lies beyond the width and is ignored.
    cases.push_back({"4-bit: the high half first", BmpFile(WithPalette(Bmp(3, 1, 4), 16), {15, 3, 9}),
                     [](const TestImage &i) {
                         EXPECT_EQ(Row(i, 0), (Bytes{15, 3, 9}));
                         EXPECT_EQ(i.colorFormat.maxPaletteIndex, 15);
                     }});
    cases.push_back({"8-bit: stored rows, 256 entries", BmpFile(WithPalette(Bmp(2, 2, 8), 256), {200, 1, 2, 255}),
                     [](const TestImage &i) {
                         // Four bytes come back although two rows at pitch 4 occupy eight: the
                         // helper leaves out the padding, and it lists the top row first.
                         EXPECT_EQ(Pixels(i), (Bytes{200, 1, 2, 255}));
                         EXPECT_EQ(i.pitch, 4);
                         EXPECT_EQ(i.colorFormat.maxPaletteIndex, 255);
                         EXPECT_EQ(i.colorFormat.palette[255], (0x010203u * 256) & 0xFFFFFF);
                     }});
    // 0xFC1F is the unused bit 15, red 31, green 0 and blue 31. The code is expected back with bit
    // 15 still set, so the loader must not clear unused bits.
    cases.push_back({"16-bit: X1R5G5B5", BmpFile(Bmp(1, 1, 16), {0xFC1F}), [](const TestImage &i) {
                         EXPECT_EQ(i.colorFormat.redMask, 0x7C00u);
                         EXPECT_EQ(i.colorFormat.unusedMask, 0x8000u);
                         EXPECT_EQ(i.colorFormat.unusedPosition, 15);
                         EXPECT_EQ(i.colorFormat.unusedWidth, 1);
                         EXPECT_EQ(i.Code(0, 0), 0xFC1Fu);
                     }});
    {
        // Compression 3 takes the channel layout from the three masks, given in the order red,
        // green, blue. The spec is changed and reused by the rows below, while each finished file
        // is its own copy of bytes.
        BmpFileSpec s = Bmp(1, 1, 16, 3);
        s.masks = {0xF800, 0x07E0, 0x001F};
        cases.push_back({"16-bit bit fields of R5G6B5", BmpFile(s, {0xF81F}), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.greenMask, 0x07E0u);
                             EXPECT_EQ(i.colorFormat.greenWidth, 6);
                             EXPECT_EQ(i.colorFormat.unusedMask, 0u);
                         }});
        // A mask layout that is not kept as a 16-bit format is converted pixel by pixel to 24-bit
        // RGB. A blue mask of 0 is allowed and gives blue 0.
        s.masks = {0x00FF, 0xFF00, 0};
        cases.push_back({"16-bit bit fields of another layout: 24-bit RGB", BmpFile(s, {0x12AB}), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.bitDepth, 24);
                             EXPECT_EQ(i.Code(0, 0), 0xAB1200u); // red 0xAB, green 0x12, blue 0
                         }});
        s.bitCount = 32;
        // These masks leave the low byte over. It is reported as unused and not as alpha, and the
        // 32-bit code, 0x44 at the bottom included, is kept as stored.
        s.masks = {0xFF000000u, 0xFF0000, 0xFF00};
        cases.push_back({"32-bit bit fields, red at the top", BmpFile(s, {0x11223344}), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.redShift, 24);
                             EXPECT_EQ(i.colorFormat.unusedMask, 0xFFu);
                             EXPECT_EQ(i.colorFormat.alphaWidth, 0);
                             EXPECT_EQ(i.Code(0, 0), 0x11223344u);
                         }});
        s.masks = {0xFF, 0xFF00, 0xFF0000};
        // The red mask picks 0x33, green 0x22 and blue 0x11 out of 0x00112233, so the 24-bit
        // result is 0x332211.
        cases.push_back({"32-bit bit fields, red at the bottom: 24-bit RGB", BmpFile(s, {0x00112233}),
                         [](const TestImage &i) { EXPECT_EQ(i.Code(0, 0), 0x332211u); }});
        // Masks of 32-bit pixels in a 16-bit file select no 32-bit format over 16-bit rows.
        s.bitCount = 16;
        s.masks = {0xFF0000, 0xFF00, 0xFF};
        // The depth is the telling check here: one 24-bit pixel of 3 bytes is padded to a pitch of
        // 4, the same pitch one 32-bit pixel would have.
        cases.push_back({"16-bit file with the 32-bit masks: 24-bit RGB", BmpFile(s, {0x1234}), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.bitDepth, 24);
                             EXPECT_EQ(i.pitch, 4);
                         }});
    }
    // Without compression the fourth byte counts as alpha even where it is 0: the first pixel
    // stays 0x00102030 and is not made opaque.
    cases.push_back({"32-bit: the fourth byte is alpha", BmpFile(Bmp(2, 1, 32), {0x00102030, 0x80405060}),
                     [](const TestImage &i) {
                         EXPECT_EQ(i.colorFormat.alphaMask, 0xFF000000u);
                         EXPECT_EQ(i.Code(0, 0), 0x00102030u);
                         EXPECT_EQ(i.Code(1, 0), 0x80405060u);
                     }});
    RunCases(DecodeBMPImage, cases);
}

// The data is a list of byte pairs. A count above 0 repeats the value after it; a count of 0 is an
// escape, followed by 0 for end of line, 1 for end of image, 2 for a delta with two more bytes, or
// a number from 3 up for that many literal pixels. Pixels that no code reaches stay index 0.
TEST(ImageDecodeBmp, RunLengthData) {
    std::vector<DecodeCase> cases;
    // The data goes into the file as it is, without StoreBmpRows, because it is already a code
    // stream. The compression follows from the depth: 1 for 8 bits, 2 for 4 bits. The palette is
    // full, 256 or 16 entries, so that each index has a colour.
    auto rle = [](int width, int height, int bits, const Bytes &data) {
        BmpFileSpec s = WithPalette(Bmp(width, height, bits, bits == 8 ? 1 : 2), 1 << bits);
        return zvtools::BuildBmpFile(s, data);
    };
    // 5,7 writes five pixels of index 7, 0,0 ends the line, 2,9 writes two pixels of index 9 and
    // 0,1 ends the image. The sixth pixel of the first line is never written and stays 0.
    cases.push_back({"RLE8 runs, end of line, end of image", rle(6, 2, 8, {5, 7, 0, 0, 2, 9, 0, 1}),
                     [](const TestImage &i) {
                         EXPECT_EQ(i.pitch, 8);
                         // The first decoded row is the image's last.
                         EXPECT_EQ(Row(i, 1), (Bytes{7, 7, 7, 7, 7, 0}));
                         EXPECT_EQ(Row(i, 0), (Bytes{9, 9, 0, 0, 0, 0}));
                     }});
    // Three literals take an odd number of bytes, so a filler 0 follows the 6. Without skipping
    // it, the next pair would read as 0,1, the end of the image, and the last pixel would be 0
    // instead of 1.
    cases.push_back({"RLE8 literal run, padded to an even offset", rle(4, 1, 8, {0, 3, 4, 5, 6, 0, 1, 1, 0, 1}),
                     [](const TestImage &i) { EXPECT_EQ(Row(i, 0), (Bytes{4, 5, 6, 1})); }});
    // The delta moves 2 columns and 1 row from the start of the data, then 1,5 writes one pixel at
    // column 2. Row 1 is the middle one of three, so it is the same row counted from either end.
    cases.push_back({"RLE8 delta: signed, the column from the row's start", rle(4, 3, 8, {0, 2, 2, 1, 1, 5, 0, 1}),
                     [](const TestImage &i) { EXPECT_EQ(Row(i, 1), (Bytes{0, 0, 5, 0})); }});
    cases.push_back({"RLE4 runs alternate the halves", rle(5, 1, 4, {5, 0x12, 0, 1}),
                     [](const TestImage &i) {
                         EXPECT_EQ(Row(i, 0), (Bytes{1, 2, 1, 2, 1}));
                         EXPECT_EQ(i.colorFormat.maxPaletteIndex, 15);
                     }});
    // The three indices are the halves A, B and C; the last half byte is not used. They fill two
    // bytes, already an even number, so no filler comes before the end code.
    cases.push_back({"RLE4 literal", rle(3, 1, 4, {0, 3, 0xAB, 0xC0, 0, 1}),
                     [](const TestImage &i) { EXPECT_EQ(Row(i, 0), (Bytes{10, 11, 12})); }});
    // Bounds: runs past the row, deltas out of the image, a literal past the data.
    cases.push_back({"a run past the row end is clipped", rle(2, 2, 8, {200, 3, 0, 0, 1, 4, 0, 1}),
                     [](const TestImage &i) {
                         EXPECT_EQ(Row(i, 1), (Bytes{3, 3}));
                         // The 198 surplus pixels of the run are dropped and do not spill into the
                         // next line, which holds its own single 4 and an unwritten 0.
                         EXPECT_EQ(Row(i, 0), (Bytes{4, 0}));
                     }});
    // As signed bytes 0x80 is -128 and 0x7F is 127, so the position lies left of and beyond the
    // rows. The nine pixels that follow must be discarded, yet the file still counts as readable.
    cases.push_back({"a delta out of the image writes nothing", rle(2, 2, 8, {0, 2, 0x80, 0x7F, 9, 9, 0, 1}),
                     [](const TestImage &i) { EXPECT_EQ(Pixels(i), (Bytes{0, 0, 0, 0})); }});
    // Two end-of-line codes finish both rows, which is enough without 0,1. In the next case one of
    // two rows is finished when the data runs out, and that is refused.
    cases.push_back({"rows all ended without an end-of-image code", rle(1, 2, 8, {1, 6, 0, 0, 1, 7, 0, 0}),
                     [](const TestImage &i) { EXPECT_EQ(Pixels(i), (Bytes{7, 6})); }});
    cases.push_back({"data ending before the image is refused", rle(2, 2, 8, {2, 3, 0, 0}), nullptr});
    cases.push_back({"a literal past the data is refused", rle(8, 1, 8, {0, 8, 1, 2, 3}), nullptr});
    // A delta needs two bytes, columns and rows, and just the first is present.
    cases.push_back({"a cut delta is refused", rle(8, 1, 8, {0, 2, 1}), nullptr});
    RunCases(DecodeBMPImage, cases);
}

TEST(ImageDecodeBmp, DamagedFilesAreRefused) {
    std::vector<DecodeCase> cases;
    const Bytes good = BmpFile(Bmp(2, 2, 24), {1, 2, 3, 4});
    cases.push_back({"not BM", Bytes{'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr});
    // The file header takes 14 bytes and the info header 40, so a cut at byte 40 falls inside the
    // info header.
    cases.push_back({"header cut short", Bytes(good.begin(), good.begin() + 40), nullptr});
    cases.push_back({"pixel rows cut short", Bytes(good.begin(), good.end() - 1), nullptr});
    cases.push_back({"bit count 0", zvtools::BuildBmpFile(Bmp(1, 1, 0), Bytes(4)), nullptr});
    {
        BmpFileSpec s = Bmp(1, 1, 8);
        const Bytes whole = BmpFile(WithPalette(s, 256), {1});
        // The headers end at byte 54. Palette entries take 4 bytes, so 100 bytes hold 25 of the
        // 256 entries.
        cases.push_back({"8-bit palette cut short", Bytes(whole.begin(), whole.begin() + 54 + 100), nullptr});
    }
    // The run data is valid in itself, two pixels and an end code for an image two pixels wide.
    // What is refused, here and in the next case, is the pairing: compression 1 goes with 8 bits
    // and 2 with 4 bits.
    cases.push_back({"RLE8 data with 4 bits a pixel", zvtools::BuildBmpFile(WithPalette(Bmp(2, 1, 4, 1), 16), {2, 1, 0, 1}), nullptr});
    cases.push_back({"RLE4 data with 8 bits a pixel", zvtools::BuildBmpFile(WithPalette(Bmp(2, 1, 8, 2), 256), {2, 1, 0, 1}), nullptr});
    cases.push_back({"width 0", BmpFile(Bmp(0, 1, 24), {}), nullptr});
    cases.push_back({"negative width", zvtools::BuildBmpFile(Bmp(-4, 1, 24), Bytes(16)), nullptr});
    // Four bytes are a whole padded row for one 24-bit pixel, so the refusal comes from the
    // compression number and not from missing data.
    cases.push_back({"a compression the layer does not read", zvtools::BuildBmpFile(Bmp(1, 1, 24, 4), Bytes(4)), nullptr});
    {
        // Sizes whose products pass 32 bits: refused before anything is allocated.
        BmpFileSpec s = Bmp(0x10000, 0x10001, 32);
        // 65,536 x 65,537 is 4,295,032,832, which would wrap to 65,536 in 32 bits and look like a
        // small image. The product has to be formed in a wider type before it is compared with a
        // limit.
        cases.push_back({"2^32 pixels", zvtools::BuildBmpFile(s, Bytes(64)), nullptr});
        s = WithPalette(Bmp(60000, 60000, 8, 1), 256);
        // 3,600,000,000 still fits an unsigned 32-bit number but not a signed one, where it would
        // turn negative.
        cases.push_back({"a 3.6 GB RLE image", zvtools::BuildBmpFile(s, {0, 1}), nullptr});
        // Within the byte limit, but more than 65,536 pixels for each of its (at least 16) bytes.
        s = WithPalette(Bmp(2000, 600, 8, 1), 256);
        // 2000 x 600 is 1,200,000 pixels, above the 16 x 65,536 = 1,048,576 allowed for so little
        // data.
        cases.push_back({"a 1.2 million pixel RLE image of 2 bytes", zvtools::BuildBmpFile(s, {0, 1}), nullptr});
        s.height = 16;
        // 2000 x 16 pixels are well under that bound. The end code comes at once, so the image is
        // accepted with all pixels checked in its last row at index 0.
        cases.push_back({"32,000 pixels of 2 bytes are read", zvtools::BuildBmpFile(s, {0, 1}),
                         [](const TestImage &i) { EXPECT_EQ(Row(i, 15), Bytes(2000, 0)); }});
    }
    {
        BmpFileSpec s = Bmp(1, 1, 24);
        s.dataOffset = 10000;
        cases.push_back({"no pixel data after the offset", zvtools::BuildBmpFile(s, {}), nullptr});
    }
    RunCases(DecodeBMPImage, cases);
}

// ---- TGA ------------------------------------------------------------------------------------------

namespace {

// In the descriptor 0x20 means the top row is stored first and 0x10 that rows run right to left.
// The default is therefore top-down, left to right, and the codes come back in stored order.
TgaFileSpec Tga(int type, int width, int height, int depth, int descriptor = 0x20) {
    TgaFileSpec s;
    s.imageType = uint8_t(type);
    s.width = uint16_t(width);
    s.height = uint16_t(height);
    s.pixelDepth = uint8_t(depth);
    s.descriptor = uint8_t(descriptor);
    return s;
}

// Four 24-bit pixels: 2 x 2.
const Bytes kQuad = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

} // namespace

TEST(ImageDecodeTga, TypesOrdersAndFooters) {
    std::vector<DecodeCase> cases;
    auto quadCheck = [](std::vector<uint32_t> codes) {
        // The codes are captured by copy: the inner function runs later, in RunCases, when the
        // parameter of the outer one is gone.
        return [codes](const TestImage &i) {
            // TGA rows are packed tight: two 3-byte pixels give 6, where the BMP loader would
            // round up to 8.
            EXPECT_EQ(i.pitch, 6);
            EXPECT_EQ(i.colorFormat.bitDepth, 24);
            EXPECT_EQ((std::vector<uint32_t>{i.Code(0, 0), i.Code(1, 0), i.Code(0, 1), i.Code(1, 1)}), codes);
        };
    };
    // Pixels are stored blue first, so the bytes 1, 2, 3 read as 0x030201.
    const std::vector<uint32_t> stored = {0x030201, 0x060504, 0x090807, 0x0C0B0A};
    cases.push_back({"top-down", zvtools::BuildTgaFile(Tga(2, 2, 2, 24, 0x20), kQuad), quadCheck(stored)});
    cases.push_back({"bottom-up: the last stored row first", zvtools::BuildTgaFile(Tga(2, 2, 2, 24, 0x00), kQuad),
                     quadCheck({0x090807, 0x0C0B0A, 0x030201, 0x060504})});
    // 0x30 keeps the row order and reverses the pixels within each row.
    cases.push_back({"top-down, right to left", zvtools::BuildTgaFile(Tga(2, 2, 2, 24, 0x30), kQuad),
                     quadCheck({0x060504, 0x030201, 0x0C0B0A, 0x090807})});
    // A footer after the pixel data must not change the result, so both rounds expect the same
    // four codes from run-length, raw and colour-mapped files.
    for (int footer = 0; footer < 2; ++footer) {
        TgaFileSpec s = Tga(10, 2, 2, 24);
        s.footer = footer;
        cases.push_back({footer ? "RLE with footer" : "RLE without footer",
                         zvtools::BuildTgaFile(s, zvtools::EncodeTgaRle(kQuad, 3)), quadCheck(stored)});
        s.imageType = 2;
        cases.push_back({footer ? "raw with footer" : "raw without footer", zvtools::BuildTgaFile(s, kQuad),
                         quadCheck(stored)});
        // Colour-mapped, RLE: indices 0..3 into a map of the four pixels.
        s = Tga(9, 2, 2, 8);
        s.footer = footer;
        // The map holds the four pixels of kQuad and the indices are 0 to 3, so the decoded image
        // equals the true-colour one. Colours are looked up while loading: quadCheck expects
        // 24-bit pixels at pitch 6, not indices.
        s.colorMapType = 1;
        s.mapLength = 4;
        s.mapEntryBits = 24;
        s.colorMap = kQuad;
        cases.push_back({footer ? "RLE colour-mapped with footer" : "RLE colour-mapped",
                         zvtools::BuildTgaFile(s, zvtools::EncodeTgaRle({0, 1, 2, 3}, 1)), quadCheck(stored)});
    }
    {
        // 16-bit map entries with 8-bit indices: X1R5G5B5 without unused position.
        TgaFileSpec s = Tga(1, 2, 1, 8);
        s.colorMapType = 1;
        s.mapLength = 2;
        s.mapEntryBits = 16;
        // Entries are stored low byte first: 0x001F (blue) and then 0x7C00 (red). The indices 1, 0
        // give red before blue.
        s.colorMap = {0x1F, 0x00, 0x00, 0x7C};
        cases.push_back({"colour-mapped, 16-bit entries", zvtools::BuildTgaFile(s, {1, 0}), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.redMask, 0x7C00u);
                             EXPECT_EQ(i.colorFormat.unusedMask, 0x8000u);
                             // The BMP loader reports position 15 for this same mask, so the two
                             // formats differ in this field although their channels lie alike.
                             EXPECT_EQ(i.colorFormat.unusedPosition, 0);
                             EXPECT_EQ(i.Code(0, 0), 0x7C00u);
                             EXPECT_EQ(i.Code(1, 0), 0x001Fu);
                         }});
        // A map that starts at entry 254 and runs past 256: the entries a byte can index are kept.
        s.mapFirst = 254;
        s.mapLength = 4;
        // The entries have the numbers 254 to 257, so index 254 gives 1 and 255 gives 2. The two
        // that are not kept must still be stepped over, or their bytes would be taken for the
        // pixels.
        s.colorMap = {1, 0, 2, 0, 3, 0, 4, 0};
        cases.push_back({"a colour map past 256 entries", zvtools::BuildTgaFile(s, {255, 254}), [](const TestImage &i) {
                             EXPECT_EQ(i.Code(0, 0), 2u);
                             EXPECT_EQ(i.Code(1, 0), 1u);
                         }});
    }
    {
        TgaFileSpec s = Tga(2, 2, 2, 24);
        s.colorMapType = 1;
        s.mapLength = 3;
        s.mapEntryBits = 24;
        s.colorMap = Bytes(9, 0xEE);
        // The id text and the 9 map bytes both lie between header and pixels. If either were not
        // skipped, the codes would be shifted, and 0xEE would show that the map was read as
        // pixels.
        s.id = {'i', 'd'};
        cases.push_back({"a colour map in a true-colour file is skipped", zvtools::BuildTgaFile(s, kQuad),
                         quadCheck(stored)});
    }
    {
        TgaFileSpec s = Tga(2, 1, 1, 32);
        cases.push_back({"32-bit ARGB", zvtools::BuildTgaFile(s, {1, 2, 3, 4}), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.alphaMask, 0xFF000000u);
                             EXPECT_EQ(i.Code(0, 0), 0x04030201u);
                         }});
        s.imageType = 10;
        // In a packet byte the top bit marks a run and the low seven bits hold the count less one:
        // 0x85 is a run of 6. One pixel is kept and five are dropped.
        cases.push_back({"an RLE run past the image is clipped", zvtools::BuildTgaFile(s, {0x85, 1, 2, 3, 4}),
                         [](const TestImage &i) { EXPECT_EQ(i.Code(0, 0), 0x04030201u); }});
    }
    RunCases(DecodeTGAImage, cases);
}

TEST(ImageDecodeTga, RefusedHeadersAndShortData) {
    std::vector<DecodeCase> cases;
    TgaFileSpec s = Tga(2, 2, 2, 24);
    s.xOrigin = 1;
    cases.push_back({"x origin 1", zvtools::BuildTgaFile(s, kQuad), nullptr});
    // 120,000 bytes are exactly 40,000 pixels of 3 bytes, so the width itself is what gets
    // refused.
    cases.push_back({"width 40000", zvtools::BuildTgaFile(Tga(2, 40000, 1, 24), Bytes(120000)), nullptr});
    cases.push_back({"image type 3", zvtools::BuildTgaFile(Tga(3, 2, 2, 24), kQuad), nullptr});
    cases.push_back({"15 bits a pixel", zvtools::BuildTgaFile(Tga(2, 2, 2, 15), kQuad), nullptr});
    cases.push_back({"raw data cut short", zvtools::BuildTgaFile(Tga(2, 2, 2, 24), Bytes(kQuad.begin(), kQuad.end() - 1)),
                     nullptr});
    // 0x82 repeats one pixel 3 times, which leaves the fourth pixel without data. In the next case
    // 0x03 announces 4 raw pixels, 12 bytes, and 4 bytes follow.
    cases.push_back({"RLE data cut short", zvtools::BuildTgaFile(Tga(10, 2, 2, 24), {0x82, 1, 2, 3}), nullptr});
    cases.push_back({"RLE raw packet cut short", zvtools::BuildTgaFile(Tga(10, 2, 2, 24), {0x03, 1, 2, 3, 4}), nullptr});
    // 32768 x 32768 x 4 bytes from a few bytes of RLE data: refused before anything is allocated.
    cases.push_back({"a 4 GB RLE image", zvtools::BuildTgaFile(Tga(10, 32768, 32768, 32), {0xFF, 1, 2, 3, 4}), nullptr});
    // 128 MB (within the limit) from 1 KB: at most 64 pixels a byte of RLE data.
    cases.push_back({"a 128 MB RLE image from 1 KB", zvtools::BuildTgaFile(Tga(10, 8192, 4096, 32), Bytes(1024, 0xFF)),
                     nullptr});
    s = Tga(1, 2, 1, 8);
    s.mapLength = 2;
    s.mapEntryBits = 24;
    s.colorMap = {1, 2, 3};
    cases.push_back({"colour map cut short", zvtools::BuildTgaFile(s, {}), nullptr});
    RunCases(DecodeTGAImage, cases);
}

// ---- DDS ------------------------------------------------------------------------------------------

namespace {

// Rows that change nothing but the size rely on the spec's defaults, which give 4 bytes a pixel: 1
// x 1 needs 4 bytes of data.
DdsFileSpec Dds(uint32_t width, uint32_t height) {
    DdsFileSpec s;
    s.width = width;
    s.height = height;
    return s;
}

DdsFileSpec Dxt(const char *fourCc, uint32_t width, uint32_t height) {
    DdsFileSpec s = Dds(width, height);
    // Flag 0x4 says that the four-character code, not the bit masks, names the pixel format.
    s.pixelFormatFlags = 0x4;
    s.fourCc = fourCc;
    return s;
}

} // namespace

TEST(ImageDecodeDds, FormatsMipsAndFaces) {
    std::vector<DecodeCase> cases;
    cases.push_back({"DXT1 10 x 10: 3 x 3 blocks of 8 bytes", zvtools::BuildDdsFile(Dxt("DXT1", 10, 10), Seq(72)),
                     [](const TestImage &i) {
                         EXPECT_EQ(i.colorFormat.formatCode, 1);
                         EXPECT_EQ(i.colorFormat.bitDepth, 4);
                         // Block-compressed images carry a pitch of 0; their size has to come from
                         // GetBaseImageDataSize.
                         EXPECT_EQ(i.pitch, 0);
                         EXPECT_EQ(GetBaseImageDataSize(&i), 72);
                         EXPECT_EQ(static_cast<const uint8_t *>(i.pixels)[71], 72);
                     }});
    {
        DdsFileSpec s = Dxt("DXT5", 8, 8);
        // 0xFE00 is the cube map bit 0x200 together with the six face bits 0x400 to 0x8000. Each 8
        // x 8 face is 4 blocks of 16 bytes, 64 in all.
        s.caps2 = 0xFE00;
        cases.push_back({"a DXT5 cube map reads six faces", zvtools::BuildDdsFile(s, Seq(6 * 64)), [](const TestImage &i) {
                             EXPECT_EQ(i.faceCount, 6);
                             EXPECT_EQ(i.colorFormat.formatCode, 5);
                             EXPECT_EQ(i.colorFormat.bitDepth, 8);
                         }});
        s.caps2 = 0;
        // 0x20000 declares the mip count field valid, and the caps combine texture (0x1000),
        // complex (0x8) and mipmap (0x400000).
        s.flags |= 0x20000;
        s.caps = 0x401008;
        s.mipCount = 4; // 8x8, 4x4, 2x2 (one block), 1x1 (one block)
        cases.push_back({"DXT5 mip levels", zvtools::BuildDdsFile(s, Seq(16 * (4 + 1 + 1 + 1))), [](const TestImage &i) {
                             EXPECT_EQ(i.mipCount, 4);
                         }});
        // The last one-block level is missing. Compressed chains are refused as a whole, while an
        // uncompressed chain, tested further down, keeps the levels that are complete.
        cases.push_back({"block-compressed levels cut short are refused",
                         zvtools::BuildDdsFile(s, Seq(16 * (4 + 1 + 1))), nullptr});
    }
    {
        DdsFileSpec s = Dds(2, 1);
        s.pixelFormatFlags = 0x4;
        // The field for the four characters may also hold a plain Direct3D format number, here 21.
        s.fourCcNumber = 21;
        cases.push_back({"D3DFMT_A8R8G8B8", zvtools::BuildDdsFile(s, Seq(8)), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.alphaMask, 0xFF000000u);
                             EXPECT_EQ(i.pitch, 8);
                             EXPECT_EQ(i.Code(1, 0), 0x08070605u);
                         }});
        s.pixelFormatFlags = 0x5;
        cases.push_back({"the same number with flags 0x5 and no RGB flag", zvtools::BuildDdsFile(s, Seq(8)), nullptr});
        // The spec is shared between rows, so the flags go back to 0x4; otherwise the next file
        // would be refused for its flags whatever its number.
        s.pixelFormatFlags = 0x4;
        s.fourCcNumber = 113;
        cases.push_back({"D3DFMT_A16B16G16R16F", zvtools::BuildDdsFile(s, Seq(16)), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.channelCount, 4);
                             EXPECT_EQ(i.colorFormat.floatFlag, 1);
                             EXPECT_EQ(i.colorFormat.bytesPerPixel, 8);
                         }});
    }
    {
        DdsFileSpec s = Dds(3, 1);
        s.rgbBitCount = 16;
        s.masks[0] = 0xF800;
        s.masks[1] = 0x07E0;
        s.masks[2] = 0x001F;
        s.masks[3] = 0;
        cases.push_back({"RGB masks of R5G6B5", zvtools::BuildDdsFile(s, Seq(6)), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.greenWidth, 6);
                             EXPECT_EQ(i.pitch, 6);
                         }});
        // Flag 0x8 makes the stated pitch count. 8 is accepted since it covers the 6 bytes of
        // three 16-bit pixels; 4 does not.
        s.flags |= 0x8;
        s.pitch = 8;
        cases.push_back({"a stated pitch", zvtools::BuildDdsFile(s, Seq(8)), [](const TestImage &i) {
                             EXPECT_EQ(i.pitch, 8);
                         }});
        s.pitch = 4;
        cases.push_back({"a pitch shorter than a row is refused", zvtools::BuildDdsFile(s, Seq(8)), nullptr});
        s.masks[1] = 0xF800;
        // The pitch flag has to go, because the pitch of 4 set above would be refused by itself
        // and hide what the masks do.
        s.flags &= ~0x8u;
        cases.push_back({"overlapping masks are refused", zvtools::BuildDdsFile(s, Seq(6)), nullptr});
    }
    {
        // An uncompressed chain cut short after two whole levels: two levels.
        DdsFileSpec s = Dds(4, 4);
        s.flags |= 0x20000;
        s.caps = 0x401008;
        s.mipCount = 3;
        // The levels need 64, 16 and 4 bytes, and 3 bytes are left for the third. The mip count
        // drops to the two whole levels.
        cases.push_back({"an uncompressed chain cut short", zvtools::BuildDdsFile(s, Seq(4 * (16 + 4) + 3)),
                         [](const TestImage &i) { EXPECT_EQ(i.mipCount, 2); }});
        s.mipCount = 0xFFFFFFFFu;
        // The data has to end the count, not the header. Levels smaller than 1 x 1 count as one
        // pixel, so a 4 x 4 image can report five levels although its sizes stop shrinking after
        // three.
        cases.push_back({"a mip count of 2^32 - 1 reads the levels there are",
                         zvtools::BuildDdsFile(s, Seq(4 * (16 + 4 + 1 + 1 + 1))),
                         [](const TestImage &i) { EXPECT_EQ(i.mipCount, 5); }});
    }
    {
        DdsFileSpec s = Dxt("DX10", 4, 4);
        s.dx10 = true;
        s.dxgiFormat = 98;
        cases.push_back({"DX10 BC7", zvtools::BuildDdsFile(s, Seq(16)), [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.formatCode, 6);
                         }});
        s.dxgiFormat = 28;
        // 64 bytes would be enough for 4 x 4 pixels of 4 bytes, so the refusal is for the format
        // and not for the length.
        cases.push_back({"DX10 of another format without the RGB flag", zvtools::BuildDdsFile(s, Seq(64)), nullptr});
    }
    {
        DdsFileSpec s = Dds(1, 1);
        s.headerSize = 200;
        // The pixels start where the stated header size ends, so a loader assuming 124 bytes would
        // read filler here.
        cases.push_back({"a header longer than 124 bytes is skipped", zvtools::BuildDdsFile(s, {1, 2, 3, 4}),
                         [](const TestImage &i) { EXPECT_EQ(i.Code(0, 0), 0x04030201u); }});
        // The size field alone takes 4 bytes and counts itself, so 2 cannot be right.
        s.headerSize = 2;
        cases.push_back({"a header size below 4", zvtools::BuildDdsFile(s, {}), nullptr});
        s.headerSize = 124;
        cases.push_back({"pixels cut short", zvtools::BuildDdsFile(s, {1, 2, 3}), nullptr});
        // 65,536 x 65,536 pixels of 4 bytes are 2^34 bytes. In 32 bits that product is 0, which
        // any check against the file length would let through.
        s.width = 0x10000;
        s.height = 0x10000;
        cases.push_back({"a 16 GB image", zvtools::BuildDdsFile(s, Seq(64)), nullptr});
    }
    cases.push_back({"DDX is not DDS", Bytes{'D', 'D', 'X', ' ', 124, 0, 0, 0}, nullptr});
    RunCases(DecodeDDSImage, cases);
}

// ---- The dumps --------------------------------------------------------------------------------------

TEST(ImageDecodeDump, BgraDumps) {
    std::vector<DecodeCase> cases;
    cases.push_back({"8-bit channels", zvtools::BuildBgraDump(0x08080808, 2, 1, Seq(8)), [](const TestImage &i) {
                         EXPECT_EQ(i.colorFormat.alphaMask, 0xFF000000u);
                         EXPECT_EQ(i.pitch, 8);
                         EXPECT_EQ(Pixels(i), Seq(8));
                     }});
    cases.push_back({"16-bit channels keep their high bytes",
                     zvtools::BuildBgraDump(0x10101010, 1, 2, {0xFF, 0x12, 0, 0x34, 1, 0x56, 2, 0x78, 3, 4, 5, 6, 7, 8, 9, 10}),
                     [](const TestImage &i) { EXPECT_EQ(Pixels(i), (Bytes{0x12, 0x34, 0x56, 0x78, 4, 6, 8, 10})); }});
    cases.push_back({"other channel depths", zvtools::BuildBgraDump(0x08080810, 1, 1, Seq(4)), nullptr});
    // Four pixels of 8 bytes need 32 bytes, one more than there are.
    cases.push_back({"pixels cut short", zvtools::BuildBgraDump(0x10101010, 2, 2, Seq(31)), nullptr});
    cases.push_back({"negative width", zvtools::BuildBgraDump(0x08080808, -1, 1, Seq(4)), nullptr});
    cases.push_back({"a 16 GB dump", zvtools::BuildBgraDump(0x08080808, 0x10000, 0x10000, Seq(64)), nullptr});
    RunCases(DecodeBGRAImage, cases);
}

TEST(ImageDecodeDump, DbimDumps) {
    std::vector<DecodeCase> cases;
    COLOR_FORMAT palette{};
    InitColorDataPalette8(&palette, 1);
    // A highest index below 255 shows that the loader takes the value from the file and does not
    // work it out from the palette's size.
    palette.maxPaletteIndex = 200;
    cases.push_back({"8-bit palette: the highest index and 256 entries",
                     zvtools::BuildDbimDump(3, 2, 4, 0, 0, palette, Seq(8)), [palette](const TestImage &i) {
                         EXPECT_EQ(i.colorFormat.maxPaletteIndex, 200);
                         EXPECT_EQ(std::memcmp(i.colorFormat.palette, palette.palette, sizeof palette.palette), 0);
                         EXPECT_EQ(i.pitch, 4);
                         // Row 1 starts at byte 4, the pitch, so it holds 5, 6, 7; the 8 is
                         // padding.
                         EXPECT_EQ(Row(i, 1), (Bytes{5, 6, 7}));
                     }});
    COLOR_FORMAT floats{};
    // Four channels of 32-bit floats, 16 bytes a pixel, with masks that are all 0.
    InitColorDataFromMasks(&floats, 0, 0, 0, 0, 0, 4, 32, 1);
    {
        const Bytes dump = zvtools::BuildDbimDump(1, 1, 16, 0, 0, floats, Seq(16));
        cases.push_back({"a float format carries its first five bytes only", dump, [](const TestImage &i) {
                             EXPECT_EQ(i.colorFormat.channelCount, 4);
                             EXPECT_EQ(i.colorFormat.bytesPerPixel, 16);
                         }});
        // This checks the builder and not the loader: 41 bytes come before the 16 bytes of pixel
        // data.
        EXPECT_EQ(dump.size(), 41u + 16u);
    }
    COLOR_FORMAT argb{};
    InitColorDataARGB32(&argb);
    cases.push_back({"ARGB32 with a wider pitch", zvtools::BuildDbimDump(1, 2, 8, 0, 0, argb, Seq(16)),
                     [](const TestImage &i) { EXPECT_EQ(i.Code(0, 1), 0x0C0B0A09u); }});
    cases.push_back({"a data offset of its own", zvtools::BuildDbimDump(1, 1, 4, 0, 0, argb, Seq(4), -1, 200),
                     [](const TestImage &i) { EXPECT_EQ(i.Code(0, 0), 0x04030201u); }});
    COLOR_FORMAT dxt{};
    dxt.formatCode = 1;
    cases.push_back({"DXT1 blocks", zvtools::BuildDbimDump(4, 4, 0, 0, 0, dxt, Seq(8)),
                     [](const TestImage &i) { EXPECT_EQ(i.colorFormat.formatCode, 1); }});
    // Both pixels are present, at bytes 0 to 3 and 8 to 11, but pitch x height is 16, and the
    // padding of the last row is required too.
    cases.push_back({"data shorter than pitch x height", zvtools::BuildDbimDump(1, 2, 8, 0, 0, argb, Seq(12)), nullptr});
    cases.push_back({"a stated size the file does not hold", zvtools::BuildDbimDump(1, 2, 8, 0, 0, argb, Seq(16), 1000),
                     nullptr});
    cases.push_back({"a pitch shorter than a row", zvtools::BuildDbimDump(2, 1, 4, 0, 0, argb, Seq(8)), nullptr});
    // Twelve bytes would hold three faces of one 4-byte pixel, so it is the count that is refused.
    cases.push_back({"a face count of 3", zvtools::BuildDbimDump(1, 1, 4, 0, 3, argb, Seq(12)), nullptr});
    COLOR_FORMAT broken = argb;
    broken.redMask = 0xFF00; // overlaps green
    cases.push_back({"a format record that describes no pixels", zvtools::BuildDbimDump(1, 1, 4, 0, 0, broken, Seq(4)),
                     nullptr});
    const Bytes whole = zvtools::BuildDbimDump(3, 2, 4, 0, 0, palette, Seq(8));
    // The 256 palette entries of 4 bytes take 1024 bytes, so a file of 500 bytes ends among them.
    cases.push_back({"palette cut short", Bytes(whole.begin(), whole.begin() + 500), nullptr});
    RunCases(DecodeDBIMImage, cases);
}
