// The platform's image decoding on Windows: GIF and ICO files that only the Windows Imaging Component
// reads (made by ImageMagick, each beside a PNG of the same pixels), the component as the loader
// table's last resort, and BMP bit-field layouts that GDI converts, against the layer's own
// conversion of the same pixels.
#include "ImageFileWriter.h"
#include "MdBitmapConvert.h"
#include "MdImageDecoders.h"
#include "MdImageLayer.h"
#include "MdImageLoad.h"
#include "TestFolders.h"
#include "unit/ImageLoadTestUtil.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <random>
#include <string>

using namespace imagetest;

namespace {

std::filesystem::path ImageDataFile(const char *name) {
    const std::filesystem::path path = std::filesystem::path(ZV_IMAGE_DATA_DIR) / name;
    if (!std::filesystem::exists(path)) ADD_FAILURE() << path.string() << " is missing: it is made by ImageMagick's convert";
    return path;
}

// The colours and alpha of every pixel; colours only where a pixel is not fully clear (a clear
// pixel's colour is whatever its file kept).
void ExpectSamePixels(TestImage &a, TestImage &b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            int pa[4], pb[4];
            ASSERT_EQ(ReadBaseImagePixel(&a, x, y, &pa[0], &pa[1], &pa[2], &pa[3]), 0);
            ASSERT_EQ(ReadBaseImagePixel(&b, x, y, &pb[0], &pb[1], &pb[2], &pb[3]), 0);
            if (!a.colorFormat.alphaWidth) pa[3] = 255;
            if (!b.colorFormat.alphaWidth) pb[3] = 255;
            const bool same = pa[3] == pb[3] && (pa[3] == 0 || (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2]));
            if (!same && ++differing < 5)
                ADD_FAILURE() << x << "," << y << ": " << pa[0] << " " << pa[1] << " " << pa[2] << " " << pa[3] << " against "
                              << pb[0] << " " << pb[1] << " " << pb[2] << " " << pb[3];
        }
    EXPECT_EQ(differing, 0);
}

// COM and the image layer (its factory) for one test.
class ImageWicWin : public testing::Test {
protected:
    void SetUp() override {
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        started_ = InitBaseImageLayer() == 0;
        ASSERT_NE(GetWicImagingFactory(), nullptr);
    }
    void TearDown() override {
        if (started_) TerminateBaseImageLayer();
        if (SUCCEEDED(com_)) CoUninitialize();
    }
    HRESULT com_ = E_FAIL;
    bool started_ = false;
};

} // namespace

TEST_F(ImageWicWin, GifAndIconFilesDecodeAsTheirPngs) {
    for (const auto &pair : {std::pair<const char *, const char *>{"pattern.gif", "pattern-gif.png"}, {"icon.ico", "icon-ico.png"}}) {
        SCOPED_TRACE(pair.first);
        const Bytes file = ReadFileBytes(ImageDataFile(pair.first));
        TestImage viaWic, viaPng, viaTable;
        ASSERT_EQ(Decode(DecodeImageWIC, file, &viaWic), 0);
        // Formats other than the six it takes as they are come converted to 32-bit BGRA.
        EXPECT_EQ(viaWic.colorFormat.alphaMask, 0xFF000000u);
        EXPECT_EQ(viaWic.pitch, viaWic.width * 4);
        ASSERT_EQ(Decode(DecodePNGImageFast, ReadFileBytes(ImageDataFile(pair.second)), &viaPng), 0);
        ExpectSamePixels(viaWic, viaPng);
        // No built-in loader knows the file: the table ends with the component.
        EXPECT_EQ(PlatformLoadersLast, 1);
        ASSERT_EQ(LoadBaseImage(nullptr, file.data(), int(file.size()), 1, 0, 0, 0, &viaTable, nullptr, nullptr), 0);
        ExpectSamePixels(viaTable, viaPng);
    }
    // A TIFF through the component keeps its colours, in whatever format the component gives.
    const Bytes tiff = ReadFileBytes(ImageDataFile("strips.tif"));
    TestImage viaWic, viaLibtiff;
    ASSERT_EQ(Decode(DecodeImageWIC, tiff, &viaWic), 0);
    ASSERT_EQ(Decode(DecodeTIFFImage, tiff, &viaLibtiff), 0);
    EXPECT_EQ(viaWic.pitch, viaWic.width * viaWic.colorFormat.bytesPerPixel);
    ExpectSamePixels(viaWic, viaLibtiff);
}

TEST_F(ImageWicWin, TheComponentReadsOnlyMemoryStreamsAndKnownData) {
    const Bytes file = ReadFileBytes(ImageDataFile("pattern.gif"));
    MEMORY_STREAM *memory = OpenMemoryStream(file.data(), file.size());
    STREAM_ACCESS_FUNCS funcs = *GetMemoryStreamFuncs();
    funcs.Read = [](void *buffer, size_t size, size_t count, void *s) { return GetMemoryStreamFuncs()->Read(buffer, size, count, s); };
    IMAGE_STREAM stream = {funcs, memory};
    TestImage image;
    EXPECT_EQ(DecodeImageWIC(&stream, &image, 0), -1);
    FreeLibMemory(memory);
    EXPECT_EQ(Decode(DecodeImageWIC, Bytes(100, 0x5A), &image), -1);
    // A GIF cut short is refused, not handed on half read.
    EXPECT_EQ(Decode(DecodeImageWIC, Bytes(file.begin(), file.begin() + long(file.size() / 2)), &image), -1);
}

TEST(ImageDecodeWin, WithoutAFactoryTheComponentRefuses) {
    ASSERT_EQ(GetWicImagingFactory(), nullptr);
    const Bytes file = ReadFileBytes(ImageDataFile("pattern.gif"));
    TestImage image;
    EXPECT_EQ(Decode(DecodeImageWIC, file, &image), -1);
}

TEST(ImageDecodeWin, BitFieldBmpsThroughGdiEqualTheLayersConversion) {
    struct Layout {
        int bits;
        uint32_t red, green, blue;
    };
    const Layout layouts[] = {
        {32, 0xFF, 0xFF00, 0xFF0000},   {32, 0xFF00, 0xFF0000, 0xFF000000u}, {16, 0x00FF, 0xFF00, 0},
        {16, 0x0F00, 0x00F0, 0x000F},   {32, 0x3FF00000, 0xFFC00, 0x3FF},
    };
    std::mt19937 rng(5);
    for (const Layout &l : layouts)
        for (int height : {5, -5}) {
            SCOPED_TRACE(std::to_string(l.bits) + " bits, red " + std::to_string(l.red) + ", height " + std::to_string(height));
            zvtools::BmpFileSpec s;
            s.width = 7;
            s.height = height;
            s.bitCount = uint16_t(l.bits);
            s.compression = 3;
            s.masks = {l.red, l.green, l.blue};
            std::vector<uint32_t> pixels(35);
            for (uint32_t &p : pixels) p = rng();
            const Bytes stored = zvtools::StoreBmpRows(s, pixels);
            TestImage viaGdi;
            ASSERT_EQ(Decode(DecodeBMPImage, zvtools::BuildBmpFile(s, stored), &viaGdi), 0);
            EXPECT_EQ(viaGdi.colorFormat.bitDepth, 24);
            MD_BITMAPINFO info{};
            info.header = {40, 7, height, 1, uint16_t(l.bits), MD_BI_BITFIELDS, 0, 0, 0, 0, 0};
            info.colors[0] = l.red;
            info.colors[1] = l.green;
            info.colors[2] = l.blue;
            TestImage portable;
            ASSERT_EQ(ConvertBitFieldsBitmapToRGB24(&info, stored.data(), &portable), 1);
            EXPECT_EQ(Pixels(viaGdi), Pixels(portable));
        }
}
