// Image loading: the dispatch over the loader tables, loads of files and memory images with their
// options (mirror, transparent colour, premultiplied alpha, Windows bitmap), companion alpha images
// and their names, and the log line of a failed load.
#include "ImageFileWriter.h"
#include "MdBaseImage.h"
#include "MdImageLayer.h"
#include "MdImageLoad.h"
#include "unit/ImageLayerTestUtil.h"
#include "unit/ImageLoadTestUtil.h"
#include "unit/LogCapture.h"
#include "unit/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the other files in its unity group.
namespace file_ImageLoadTest {
// The temporary folder of TempFolder.h, not filetest's that other files of the group may use.
using ::TempFolder;

using namespace imagetest;
using imagetest::Bytes; // not the one another file of the unity group brings in

namespace {

// A 3 x 2 RGB PNG: red, green, blue over magenta, magenta, white.
Bytes RgbPng() {
    return zvtools::BuildSimplePng(3, 2, 8, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 255, 255, 0, 255, 255, 255, 255}, {0});
}

IMAGE_LOAD_PARAM Params(int headerOnly = 0) {
    IMAGE_LOAD_PARAM p;
    InitImageLoadParams(&p, headerOnly);
    return p;
}

int LoadMemory(const IMAGE_LOAD_PARAM &p, const Bytes &file, TestImage *image, int mirror = 0, int keyOff = 0) {
    return LoadBaseImageWithParams(&p, nullptr, file.data(), int(file.size()), 1, 0, mirror, keyOff, image, nullptr,
                                   nullptr);
}

std::u16string WidePath(const std::filesystem::path &p) { return p.u16string(); }

} // namespace

TEST(ImageLoad, AlphaImageNames) {
    struct Case {
        const char16_t *source, *expected;
        size_t bytes;
    };
    const Case cases[] = {
        {u"pic.png", u"pic_a.png", 64},
        {u"pic", u"pic_a", 64},
        {u"C:\\My.Game\\pic", u"C:\\My_a.Game\\pic", 64},
        {u"a.b.c", u"a.b_a.c", 64},
        {u"pic.png", u"pic_a", 12}, // cut to 5 units and the terminator
        {u"pic.png", u"", 2},
    };
    for (const Case &c : cases) {
        char16_t out[32];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(MakeAlphaImageFileName(c.source, out, c.bytes), 0);
        EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
    }
}

TEST(ImageLoad, TheDispatchRewindsAndClearsBeforeEachLoader) {
    // A TGA whose ID length and colour-map type read "BM": the BMP loader refuses it and the TGA
    // loader, later in the table, reads it; the stream starts at its end.
    zvtools::TgaFileSpec s;
    s.id = Bytes(66, 'x');
    s.colorMapType = 'M';
    s.width = 2;
    s.height = 1;
    const Bytes tga = zvtools::BuildTgaFile(s, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(tga[0], 'B');
    ASSERT_EQ(tga[1], 'M');
    MEMORY_STREAM *memory = OpenMemoryStream(tga.data(), tga.size());
    memory->position = tga.size();
    IMAGE_STREAM stream = {*GetMemoryStreamFuncs(), memory};
    const IMAGE_LOAD_PARAM p = Params();
    TestImage image;
    image.width = 99;
    ASSERT_EQ(RunImageLoaders(&p, &stream, &image), 0);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.Code(1, 0), 0x060504u);
    EXPECT_EQ(image.mipCount, 0);

    // Data that no loader reads leaves the image cleared.
    const Bytes junk(40, 0x11);
    MEMORY_STREAM *other = OpenMemoryStream(junk.data(), junk.size());
    IMAGE_STREAM junkStream = {*GetMemoryStreamFuncs(), other};
    TestImage none;
    none.width = 5;
    EXPECT_EQ(RunImageLoaders(&p, &junkStream, &none), -1);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.pixels, nullptr);
    FreeLibMemory(other);
    FreeLibMemory(memory);
}

TEST(ImageLoad, FilesMemoryAndHeaders) {
    TempFolder folder;
    const Bytes png = RgbPng();
    folder.Write("pic.png", std::string(png.begin(), png.end()));
    const std::u16string name = WidePath(folder / "pic.png");
    TestImage fromFile, fromMemory, header;
    ASSERT_EQ(LoadBaseImage(name.c_str(), nullptr, 0, 0, 0, 0, 0, &fromFile, nullptr, nullptr), 0);
    ASSERT_EQ(LoadMemory(Params(), png, &fromMemory), 0);
    EXPECT_EQ(Pixels(fromFile), Pixels(fromMemory));
    EXPECT_EQ(fromFile.Code(0, 0), 0xFF0000u);
    const IMAGE_LOAD_PARAM headerOnly = Params(1);
    ASSERT_EQ(LoadBaseImageWithParams(&headerOnly, name.c_str(), nullptr, 0, 0, 0, 0, 0, &header, nullptr, nullptr), 0);
    EXPECT_EQ(header.width, 3);
    EXPECT_EQ(header.pixels, nullptr);

    // A load with neither name nor memory fails, as does a missing file.
    LogCapture log;
    TestImage none;
    EXPECT_EQ(LoadBaseImage(nullptr, nullptr, 0, 0, 0, 0, 0, &none, nullptr, nullptr), -1);
    EXPECT_EQ(LoadBaseImage(nullptr, nullptr, 0, 1, 0, 0, 0, &none, nullptr, nullptr), -1);
    const std::u16string missing = WidePath(folder / "missing.png");
    EXPECT_EQ(LoadBaseImage(missing.c_str(), nullptr, 0, 0, 0, 0, 0, &none, nullptr, nullptr), -1);
    EXPECT_TRUE(log.Contains("Image load failed: ")) << log.Bytes();
    EXPECT_TRUE(log.Contains("missing.png: file: cannot be opened")) << log.Bytes();
}

TEST(ImageLoad, AFailedLoadLogsTheReason) {
    EndImageLayerLeftRunning(); // the built-in loaders alone: no platform loader behind them
    LogCapture log;
    TestImage image;
    EXPECT_EQ(LoadMemory(Params(), Bytes(30, 0x11), &image), -1);
    EXPECT_TRUE(log.Contains("Image load failed: (memory image): no image loader recognises the data")) << log.Bytes();
    // A damaged file of a known format: its loader's reason.
    zvtools::BmpFileSpec s;
    s.width = 4;
    s.height = 4;
    Bytes bmp = zvtools::BuildBmpFile(s, Bytes(48));
    bmp.resize(bmp.size() - 1);
    EXPECT_EQ(LoadMemory(Params(), bmp, &image), -1);
    EXPECT_TRUE(log.Contains("(memory image): BMP: the pixel data is shorter than the image")) << log.Bytes();
    EXPECT_EQ(image.pixels, nullptr);
}

TEST(ImageLoad, CompanionAlphaImages) {
    TempFolder folder;
    const Bytes png = RgbPng();
    const Bytes alpha = zvtools::BuildSimplePng(3, 2, 8, 0, {10, 20, 30, 40, 50, 60}, {0});
    folder.Write("pic.png", std::string(png.begin(), png.end()));
    folder.Write("pic_a.png", std::string(alpha.begin(), alpha.end()));
    folder.Write("lone.png", std::string(png.begin(), png.end()));
    const IMAGE_LOAD_PARAM p = Params();
    const std::u16string pic = WidePath(folder / "pic.png"), lone = WidePath(folder / "lone.png");
    LogCapture log;
    {
        TestImage main, mask;
        EXPECT_EQ(LoadBaseImageWithAlphaFile(&p, pic.c_str(), nullptr, 0, 0, nullptr, 0, 0, &main, &mask, 1, 0), 0);
        EXPECT_EQ(main.Code(0, 0), 0x0000FFu); // mirrored: blue first
        EXPECT_EQ(Row(mask, 0), (Bytes{30, 20, 10}));
    }
    {
        // No companion: the main image alone, and no log line for the missing file.
        TestImage main, mask;
        EXPECT_EQ(LoadBaseImageWithAlphaFile(&p, lone.c_str(), nullptr, 0, 0, nullptr, 0, 0, &main, &mask, 0, 0), 1);
        EXPECT_NE(main.pixels, nullptr);
        EXPECT_EQ(mask.pixels, nullptr);
        EXPECT_FALSE(log.Contains("lone_a.png")) << log.Bytes();
    }
    {
        // From memory; other modes and no alpha destination give the main image alone.
        TestImage main, mask;
        EXPECT_EQ(LoadBaseImageWithAlphaFile(&p, nullptr, png.data(), int(png.size()), 1, alpha.data(), int(alpha.size()), 1,
                                             &main, &mask, 0, 0),
                  0);
        EXPECT_EQ(Row(mask, 1), (Bytes{40, 50, 60}));
        TestImage main2, mask2;
        EXPECT_EQ(LoadBaseImageWithAlphaFile(&p, pic.c_str(), nullptr, 0, 0, nullptr, 0, 2, &main2, &mask2, 0, 0), 1);
        EXPECT_EQ(mask2.pixels, nullptr);
        TestImage main3;
        EXPECT_EQ(LoadBaseImageWithAlphaFile(&p, pic.c_str(), nullptr, 0, 0, nullptr, 0, 0, &main3, nullptr, 0, 0), 1);
        TestImage main4, mask4;
        EXPECT_EQ(LoadBaseImageWithAlphaFile(&p, u"/nowhere/none.png", nullptr, 0, 0, nullptr, 0, 0, &main4, &mask4, 0, 0),
                  -1);
    }
}

TEST(ImageLoad, MirrorTransparentColourAndPremultipliedAlpha) {
    const Bytes png = RgbPng();
    IMAGE_LOAD_PARAM p = Params();
    {
        TestImage plain, mirrored, notMirrored;
        ASSERT_EQ(LoadMemory(p, png, &plain), 0);
        ASSERT_EQ(LoadMemory(p, png, &mirrored, 1), 0);
        ASSERT_EQ(LoadMemory(p, png, &notMirrored, 2), 0);
        EXPECT_EQ(mirrored.Code(0, 0), plain.Code(2, 0));
        EXPECT_EQ(mirrored.Code(2, 1), plain.Code(0, 1));
        EXPECT_EQ(Pixels(notMirrored), Pixels(plain));
    }
    p.premultiply = 1;
    p.transparentColorFlag = 1;
    p.transparentColor = 0xFF00FF;
    {
        // A 24-bit image: the transparent colour keyed out of an ARGB32 copy.
        TestImage keyed;
        ASSERT_EQ(LoadMemory(p, png, &keyed), 0);
        EXPECT_EQ(keyed.colorFormat.alphaMask, 0xFF000000u);
        EXPECT_EQ(keyed.Code(0, 0), 0xFFFF0000u);
        EXPECT_EQ(keyed.Code(0, 1), 0u);
        EXPECT_EQ(keyed.Code(1, 1), 0u);
        EXPECT_EQ(keyed.Code(2, 1), 0xFFFFFFFFu);
        // With the key switched off for this load it stays as it is.
        TestImage unchanged;
        ASSERT_EQ(LoadMemory(p, png, &unchanged, 0, 1), 0);
        EXPECT_EQ(unchanged.colorFormat.bytesPerPixel, 3);
        EXPECT_EQ(unchanged.Code(0, 1), 0xFF00FFu);
    }
    {
        // An image with alpha is premultiplied (through the image layer's tables).
        const bool started = InitBaseImageLayer() == 0;
        const Bytes rgba = zvtools::BuildSimplePng(1, 1, 8, 6, {200, 100, 50, 128}, {0});
        TestImage premultiplied;
        ASSERT_EQ(LoadMemory(p, rgba, &premultiplied), 0);
        EXPECT_EQ(premultiplied.Code(0, 0), 0x80643219u);
        if (started) TerminateBaseImageLayer();
    }
}

TEST(ImageLoad, WindowsBitmapOutput) {
    const Bytes png = RgbPng();
    const IMAGE_LOAD_PARAM p = Params();
    TestImage untouched;
    untouched.width = 77;
    MD_BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    ASSERT_EQ(LoadBaseImageWithParams(&p, nullptr, png.data(), int(png.size()), 1, 1, 0, 0, &untouched, &info, &bits), 0);
    EXPECT_EQ(untouched.width, 77);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->header.bitCount, 24);
    EXPECT_EQ(info->header.height, -2);
    const uint8_t *row1 = static_cast<const uint8_t *>(bits) + 12;
    EXPECT_EQ(Bytes(row1, row1 + 9), (Bytes{255, 0, 255, 255, 0, 255, 255, 255, 255}));
    FreeLibMemory(info);
    FreeLibMemory(bits);
}

} // namespace file_ImageLoadTest
